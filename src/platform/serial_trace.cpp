#include "platform/serial_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/errors.h"

namespace eepgm {

namespace {

std::string hexBytes(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace

TracingSerial::TracingSerial(std::unique_ptr<Serial> inner, Clock& clock, const std::string& path)
    : inner_(std::move(inner)), clock_(clock) {
  // Opened without blocking, so that a FIFO with no reader is refused at
  // once rather than holding the program before its screen; a terminal or a
  // FIFO with a reader takes the trace as a file does.  Not handed to the
  // programs the shell runs.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0 && errno == ENXIO)
    throw DosError(dos::kPathFileAccessError,
                   "trace file " + path + ": a FIFO that nobody reads (start its reader first)");
  if (fd < 0) throwErrno(errno, "trace file " + path);
  // Writes wait for a slow reader rather than lose lines.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  out_ = ::fdopen(fd, "a");
  if (out_ == nullptr) {
    const int err = errno;
    ::close(fd);
    throwErrno(err, "trace file " + path);
  }
  start_ = clock_.now();
  // Runs appended to one file are told apart by this heading.
  char when[64] = "";
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&t, &local) != nullptr)
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  std::fprintf(out_, "# COM1 trace, %s, %s\n", when, inner_->describe().c_str());
  std::fflush(out_);
}

TracingSerial::~TracingSerial() {
  if (inner_->isOpen()) close();
  std::fclose(out_);
}

void TracingSerial::line(const std::string& text) {
  std::fprintf(out_, "%11.6f %s\n", clock_.now() - start_, text.c_str());
  // Flushed at once, so a trace is complete up to a crash or a hang.
  std::fflush(out_);
}

void TracingSerial::traceError(const char* call, const DosError& e) {
  line(std::string("! ") + call + ": " + e.what());
}

void TracingSerial::open(std::string_view spec) {
  if (!opened_) {
    opened_ = true;
    start_ = clock_.now();
  }
  const std::string what = "open \"" + std::string(spec) + "\"";
  try {
    inner_->open(spec);
  } catch (const DosError& e) {
    line(what + " failed: " + e.what());
    throw;
  }
  const chip::LineFormat p = parsePortSpec(spec);
  line(what + " " + describeParams(p) + (p.bin ? " BIN" : "") + " on " + inner_->describe());
}

void TracingSerial::close() {
  const bool was_open = inner_->isOpen();
  inner_->close();
  if (was_open) line("close");
}

std::size_t TracingSerial::waiting() {
  try {
    return inner_->waiting();
  } catch (const DosError& e) {
    traceError("waiting", e);
    throw;
  }
}

std::string TracingSerial::read(std::size_t n) {
  std::string got;
  try {
    got = inner_->read(n);
  } catch (const DosError& e) {
    traceError("read", e);
    throw;
  }
  if (!got.empty()) line("<" + hexBytes(got));
  return got;
}

void TracingSerial::write(std::string_view bytes) {
  // Traced before it goes out: a write that fails half way still shows what
  // was meant to be sent, then the failure.
  if (!bytes.empty()) line(">" + hexBytes(bytes));
  try {
    inner_->write(bytes);
  } catch (const DosError& e) {
    traceError("write", e);
    throw;
  }
}

}  // namespace eepgm
