/*
 * Turns a board's result into its closing line or JSON object, and shows progress on standard
 * error while the boards work. resultLine and resultJson both choose their counts by the command,
 * so a new count has to be added to each. ProgressView is shared by the boards' threads, which
 * leave notes, and the thread that draws: its mutex guards the notes and keeps one call's output
 * from mixing with another's, while the figures come from the atomics in Progress.
 */
#include "batch/report.h"

#include <unistd.h>

#include <cstdio>

#include "chip/utf8.h"
#include "platform/console.h"

namespace eepgm::batch {

namespace {

constexpr int kBarWidth = 30;

// The same words stand in the result line and in the JSON's "outcome", so changing one changes
// what scripts match.
const char* endWord(BoardResult::End e) {
  switch (e) {
    case BoardResult::End::kOk:
      return "ok";
    case BoardResult::End::kFailed:
      return "failed";
    case BoardResult::End::kGaveUp:
      return "gave-up";
    case BoardResult::End::kInterrupted:
      return "interrupted";
    case BoardResult::End::kRefused:
      return "refused";
  }
  return "failed";
}

std::string failureText(const Failure& f) {
  // A missing answer is told in words: "first failure at $0100: sent 12, read nothing".
  return "first failure at $" + hexDigits(f.address, 4) + ": sent " + hexDigits(f.sent, 2) +
         ", read " + (f.read ? hexDigits(*f.read, 2) : std::string("nothing"));
}

void writeAll(int fd, const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    // A write may take only part of the text, so the loop goes on from the first byte not taken.
    // When a write fails the rest is dropped, and the boards' work goes on.
    ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

}  // namespace

// Takes an int because Progress keeps its phase in an atomic int. The word also follows "while" in
// the message of an interrupted board, as in "while burning", so it must read on from there.
const char* phaseWord(int phase) {
  switch (phase) {
    case Progress::kWaiting:
      return "opening";
    case Progress::kResetWait:
      return "reset wait";
    case Progress::kBurning:
      return "burning";
    case Progress::kVerifying:
      return "reading back";
    case Progress::kReading:
      return "reading";
    case Progress::kLoading:
      return "loading";
    case Progress::kAttached:
      return "attached";
    default:
      return "done";
  }
}

std::string resultLine(const std::string& command, bool verify, const BoardResult& r) {
  std::string line = r.port + ": " + endWord(r.end);
  if (command == "burn") {
    line += ", " + std::to_string(r.burnt) + " bytes burnt, ";
    line += verify ? std::to_string(r.verified) + " verified" : std::string("not read back");
    // -1 marks a burn that compared nothing beforehand, so 0 is a real count and is told.
    if (r.already_right >= 0) line += ", " + std::to_string(r.already_right) + " already right";
    if (r.not_verifiable > 0) line += ", " + std::to_string(r.not_verifiable) + " not verifiable";
  } else if (command == "verify") {
    line += ", " + std::to_string(r.verified) + " bytes verified";
  } else if (command == "read") {
    line += ", " + std::to_string(r.read) + " bytes read";
  } else {
    // Both check and run end up here, since each loads RAM.
    line += ", " + std::to_string(r.loaded) + " bytes loaded";
  }
  if (r.failure) line += ", " + failureText(*r.failure);
  if (!r.message.empty()) line += ": " + r.message;
  return line;
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    // Unsigned, so that bytes from $80 up do not pass for control characters in the test below
    // $20.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
      ++i;
    } else if (const chip::Utf8Step step = chip::decodeUtf8(std::string_view(text).substr(i));
               step.kind == chip::Utf8Step::kChar) {
      out.append(text, i, step.length);
      i += step.length;
    } else {
      // A byte that is no part of a UTF-8 character (a name in another
      // encoding): JSON text is UTF-8, so it stands as the replacement
      // character.
      out += "\\ufffd";
      // Only one byte is passed over, so a good character right after a bad byte is still kept.
      ++i;
    }
  }
  return out + "\"";
}

std::string resultJson(const std::string& command, bool verify, const BoardResult& r) {
  std::string j = "{\"port\":" + jsonString(r.port) + ",\"command\":" + jsonString(command) +
                  ",\"outcome\":" + jsonString(endWord(r.end));
  if (!r.cause.empty()) j += ",\"cause\":" + jsonString(r.cause);
  auto count = [&](const char* name, long v) {
    j += ",\"" + std::string(name) + "\":" + std::to_string(v);
  };
  if (command == "burn") {
    count("burnt", r.burnt);
    // Left out when the burn was not to be read back, so that a script does not take a 0 for a
    // failed check.
    if (verify) count("verified", r.verified);
    if (r.already_right >= 0) count("already_right", r.already_right);
    // Present for every burn, even at 0, where resultLine leaves it out.
    count("not_verifiable", r.not_verifiable);
  } else if (command == "verify") {
    count("verified", r.verified);
  } else if (command == "read") {
    count("read", r.read);
  } else {
    count("loaded", r.loaded);
  }
  // The key is there for every result, null without a failure; "old" inside it appears only when
  // the cell's earlier value is known.
  j += ",\"failure\":";
  if (r.failure) {
    j += "{\"address\":" + jsonString(hexDigits(r.failure->address, 4)) +
         ",\"sent\":" + jsonString(hexDigits(r.failure->sent, 2)) + ",\"read\":" +
         (r.failure->read ? jsonString(hexDigits(*r.failure->read, 2)) : std::string("null"));
    if (r.failure->old) j += ",\"old\":" + jsonString(hexDigits(*r.failure->old, 2));
    j += "}";
  } else {
    j += "null";
  }
  j += ",\"message\":" + jsonString(r.message);
  char secs[32];
  std::snprintf(secs, sizeof secs, "%.3f", r.seconds);
  j += ",\"seconds\":" + std::string(secs) + "}";
  return j;
}

// One empty note is made for each port, so a board's index fits both lists. The progress list
// given to draw must have the same length and order.
ProgressView::ProgressView(const std::vector<std::string>& ports, bool bars)
    : ports_(ports), notes_(ports.size()), bars_(bars) {}

void ProgressView::note(std::size_t board, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (bars_) {
    // With bars the text waits for the next draw, and an empty note clears the one before.
    notes_[board] = text;
  } else if (!text.empty()) {
    writeAll(STDERR_FILENO, text + "\n");
  }
}

void ProgressView::draw(const std::vector<const Progress*>& progress, bool last) {
  // Read without the lock, which is sound because bars_ is set in the constructor and not changed
  // afterwards.
  if (!bars_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  std::string out;
  std::size_t width = 0;
  for (const std::string& p : ports_) width = std::max(width, p.size());
  // Back to the first bar, each line cleared before it is written again.
  if (drawn_) out += "\x1b[" + std::to_string(ports_.size()) + "F";
  for (std::size_t i = 0; i < ports_.size(); ++i) {
    const Progress& p = *progress[i];
    // Each figure is loaded once, so the bar and the numbers after it agree while the board's
    // thread goes on counting.
    const long total = p.total;
    const long done = p.done;
    // 64 of 256 fills 30 * 64 / 256 = 7 places. The minimum guards against a `done` from a new
    // phase read after the old phase's total, which would overfill the bar; a total of 0 gives an
    // empty bar instead of a division by zero.
    const int filled = total > 0 ? static_cast<int>(kBarWidth * std::min(done, total) / total) : 0;
    std::string port = ports_[i];
    if (port.size() < width) port.resize(width, ' ');
    out += "\x1b[2K" + port + " [" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] ";
    out += std::to_string(done) + "/" + std::to_string(total) + " ";
    // The board's thread stores `ok` before kDone, so once kDone is seen here `ok` is settled.
    out += p.phase == Progress::kDone ? (p.ok ? "ok" : "failed") : phaseWord(p.phase);
    if (!notes_[i].empty()) out += "  " + notes_[i];
    out += "\n";
  }
  (void)last;
  drawn_ = true;
  // All bars go out in one text while the lock is held, so the cursor ends just below them, where
  // the next draw starts its way back.
  writeAll(STDERR_FILENO, out);
}

}  // namespace eepgm::batch
