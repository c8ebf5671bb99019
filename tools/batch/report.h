#pragma once
// What the batch programmer tells: while it works, a progress bar a board
// on standard error when that is a terminal and plain lines otherwise; at
// the end one line (or one JSON object) a board on standard output.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "batch/exchange.h"

namespace eepgm::batch {

/// One board's result.
struct BoardResult {
  enum class End { kOk, kFailed, kGaveUp, kInterrupted, kRefused };
  std::string port;
  End end = End::kOk;
  long burnt = 0;
  long verified = 0;
  long not_verifiable = 0;
  long read = 0;
  long loaded = 0;
  long already_right = -1;  // a burn of only what changed: the cells left alone; else -1
  std::optional<Failure> failure;
  std::string message;
  std::string cause;  // a failure's kind, for a script ("user-mode"); "" for none
  double seconds = 0;
  int signal = 0;  // the signal that ended it (kGaveUp, kInterrupted)
  // kRefused: the file was refused before any port was opened, and
  // `message` says why.
};

/// What a board is doing, as its progress bar and its messages name it.
const char* phaseWord(int phase);

/// The one line a board of `command` ("burn", "verify", ...).
std::string resultLine(const std::string& command, bool verify, const BoardResult& r);
/// The same as one JSON object, without a line end.
std::string resultJson(const std::string& command, bool verify, const BoardResult& r);
/// `text` as a JSON string, quotes included.
std::string jsonString(const std::string& text);

/// The progress of every board on standard error.
class ProgressView {
 public:
  /// `bars`: draw bars (standard error is a terminal); otherwise notes are
  /// written as lines and nothing else.
  ProgressView(const std::vector<std::string>& ports, bool bars);
  /// A board's note ("reset the board on P"): a line, or its bar's text.
  void note(std::size_t board, const std::string& text);
  /// Redraws the bars from the boards' progress (nothing without bars).
  void draw(const std::vector<const Progress*>& progress, bool last);
  bool bars() const { return bars_; }

 private:
  std::mutex mutex_;
  std::vector<std::string> ports_;
  std::vector<std::string> notes_;
  bool bars_;
  bool drawn_ = false;
};

}  // namespace eepgm::batch
