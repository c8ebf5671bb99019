/*
 * Tells the host's serial devices as readable lines or as JSON objects. listPorts gathers them
 * once, passes each to portLine or portJson, and checks at the end that standard output took
 * everything. Both forms draw on the same SerialPort but treat the USB words differently: the line
 * replaces control bytes in them, while the JSON escapes them through jsonString.
 */
#include "batch/ports.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "batch/report.h"

namespace eepgm::batch {

namespace {

// These words go into the JSON's "how" field. holderText has its own, longer wording, so the line
// for people can change without changing what a script matches.
const char* howWord(PortHolder::How how) {
  switch (how) {
    case PortHolder::How::kFlock:
      return "flock";
    case PortHolder::How::kPosix:
      return "posix";
    case PortHolder::How::kOpenFile:
      return "ofd";
    case PortHolder::How::kLockFile:
      return "lock-file";
  }
  return "";
}

// "locked by term (process 4242, flock)"; a stale lock file holds nothing
// and is told as one.
std::string holderText(const PortHolder& h) {
  const std::string pid = std::to_string(h.pid);
  if (h.how == PortHolder::How::kLockFile && h.stale)
    return "a stale lock file " + h.lock_file + " (process " + pid + " is gone)";
  // The holder is named by its command, else by its process number, else only as "a process"; a
  // number of 0 or less counts as unknown.
  const std::string by = !h.command.empty() ? h.command
                         : h.pid > 0        ? "process " + pid
                                            : "a process";
  std::string how;
  switch (h.how) {
    case PortHolder::How::kFlock:
      how = "flock";
      break;
    case PortHolder::How::kPosix:
      how = "fcntl lock";
      break;
    case PortHolder::How::kOpenFile:
      how = "open file lock";
      break;
    case PortHolder::How::kLockFile:
      how = "lock file " + h.lock_file;
      break;
  }
  // The number is added only where the command took the name's place. Without a command `by`
  // already holds it: "locked by process 4242 (flock)".
  if (!h.command.empty() && h.pid > 0) how = "process " + pid + ", " + how;
  return "locked by " + by + " (" + how + ")";
}

std::string accessWord(const SerialPort& p) {
  // The node is tested first: without one there is nothing to open, and portJson then leaves out
  // the group and the reason too.
  if (!p.has_node) return "no-node";
  return p.access.mayOpen() ? "ok" : "denied";
}

std::string list(const std::vector<std::string>& items) {
  std::string j = "[";
  for (std::size_t i = 0; i < items.size(); ++i) j += (i ? "," : "") + jsonString(items[i]);
  return j + "]";
}

// A device's own words as they may stand on a terminal: a USB descriptor
// is the device's to write, and a control byte in it is shown as "?".
std::string printable(const std::string& text) {
  std::string out = text;
  // The cast below matters where char is signed: a UTF-8 byte such as $C3 would be negative, so
  // below $20, and would turn into "?".
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

}  // namespace

std::string portLine(const SerialPort& p) {
  std::string line = p.device + ": " + (p.driver.empty() ? "no driver known" : p.driver);
  if (p.usb) {
    const UsbDescription& u = *p.usb;
    line += ", USB " + printable(u.vendor_id) + ":" + printable(u.product_id);
    for (const std::string* word : {&u.manufacturer, &u.product})
      if (!word->empty()) line += " " + printable(*word);
    if (!u.serial.empty()) line += ", serial " + printable(u.serial);
  }
  for (const std::string& n : p.by_id) line += ", by-id " + n;
  for (const std::string& n : p.by_path) line += ", by-path " + n;
  if (!p.has_node) {
    line += ", no device node";
  } else if (p.access.mayOpen()) {
    line += ", you may open it";
  } else {
    line += ", you may not open it: " + accessCure(p.access);
  }
  bool locked = false;
  for (const PortHolder& h : p.holders) {
    line += ", " + holderText(h);
    // A stale lock file is listed but does not count as a lock, so a line can name one and still
    // end in "not locked".
    locked = locked || !h.stale;
  }
  // A program that opened the port for itself alone, without a lock, cannot
  // be seen from here: "not locked" claims no more than that.
  if (!locked) line += ", not locked";
  return line;
}

std::string portJson(const SerialPort& p) {
  std::string j = "{\"port\":" + jsonString(p.device) + ",\"by_id\":" + list(p.by_id) +
                  ",\"by_path\":" + list(p.by_path) +
                  ",\"driver\":" + (p.driver.empty() ? std::string("null") : jsonString(p.driver)) +
                  ",\"usb\":";
  if (p.usb) {
    const UsbDescription& u = *p.usb;
    j += "{\"vendor_id\":" + jsonString(u.vendor_id) +
         ",\"product_id\":" + jsonString(u.product_id) +
         ",\"manufacturer\":" + jsonString(u.manufacturer) +
         ",\"product\":" + jsonString(u.product) + ",\"serial\":" + jsonString(u.serial) + "}";
  } else {
    j += "null";
  }
  j += ",\"access\":" + jsonString(accessWord(p));
  // These keys come and go: "group" needs a node, and "why" a node that may not be opened.
  // "driver" and "usb" are present for every port, as null when unknown.
  if (p.has_node) j += ",\"group\":" + jsonString(p.access.group);
  if (p.has_node && !p.access.mayOpen()) j += ",\"why\":" + jsonString(accessCure(p.access));
  j += ",\"held\":" + std::string(p.held() ? "true" : "false") + ",\"holders\":[";
  for (std::size_t i = 0; i < p.holders.size(); ++i) {
    const PortHolder& h = p.holders[i];
    if (i > 0) j += ",";
    // An unknown process or command is written as null with its key kept, so a script need not
    // tell 0 or an empty text from a real value.
    j += "{\"how\":" + jsonString(howWord(h.how)) +
         ",\"pid\":" + (h.pid > 0 ? std::to_string(h.pid) : std::string("null")) +
         ",\"command\":" + (h.command.empty() ? std::string("null") : jsonString(h.command));
    // Only a lock file has a path and can be stale, so the other kinds of holder lack both keys.
    if (h.how == PortHolder::How::kLockFile)
      j += ",\"file\":" + jsonString(h.lock_file) + ",\"stale\":" + (h.stale ? "true" : "false");
    j += "}";
  }
  return j + "]}";
}

int listPorts(const std::string& root, bool json) {
  const PortRoots roots = root.empty() ? PortRoots{} : PortRoots::under(root);
  const std::vector<SerialPort> ports = listSerialPorts(roots, Identity::current(), systemGroups());
  // The note goes to standard error, so a script that reads the list simply gets no lines.
  if (ports.empty())
    std::fprintf(stderr,
                 "eepgm-batch: no serial device found (ttyUSB, ttyACM, or ttyS with a UART)\n");
  for (const SerialPort& p : ports) std::printf("%s\n", (json ? portJson(p) : portLine(p)).c_str());
  // Output is buffered, so a full disk may show only at the flush; ferror also catches a write
  // that failed earlier, when the last flush itself succeeds.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "eepgm-batch: standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace eepgm::batch
