#pragma once
// What a board's control channel tells its sessions as it happens: each
// stop of the CPU, in the words of the stop's answer, and the bytes the
// chip sends on its SCI.

#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "host/control_channel.h"

namespace eepgm::board {

/// The event line for a stop the debugger noted with `words`: "stop " and
/// the words, or, for a stop the registers tell, the `regs` answer (the
/// same line as the answer of `stop` and `step`).
std::string stopEvent(Board& board, std::string_view words, double now);

/// The event lines for bytes the SCI sent: "sci 48 65 6C", at most
/// kSciEventBytes a line.
std::vector<std::string> sciEvents(std::string_view bytes);
inline constexpr std::size_t kSciEventBytes = 32;

/// Takes what happened on `board` up to `now` (Debugger::takeStops(),
/// Board::takeSciSent()) and publishes it on `server` to the sessions that
/// take it; with none, it is thrown away.  The channel's event source.
void publishBoardEvents(Board& board, ControlServer& server, double now);

}  // namespace eepgm::board
