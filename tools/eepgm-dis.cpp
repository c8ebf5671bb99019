// eepgm-dis: writes a source for eepgm-asm from an S-record file, such as
// one read back from a chip with `eepgm-batch read`, for a product whose
// source is lost.  Assembling the source gives the same bytes at the same
// addresses.
//
//   eepgm-dis FILE.s19 [-o FILE.asm] [-e ADDR]...
//
// Code is what a path from the vectors (and from each -e ADDR) reaches,
// following branches, jumps and calls; every other byte is written as
// .byte.  Labels: each vector's routine by the vector's name (reset, swi,
// irq, timer_capture, timer_compare, timer_overflow, sci), every other
// target of a branch, jump or call as Lhhhh.  I/O addresses go by the
// chip's register names.  An instruction the assembler would encode
// otherwise (D6 00 10: it writes lda 0x0010,x as E6 10), or whose target
// lies inside another instruction, is written as .byte with the instruction
// in a comment.

#include <bitset>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "board/opcodes.h"
#include "boot/srecord.h"
#include "chip/registers.h"
#include "host/file_system_posix.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/host_text.h"

namespace {

using eepgm::board::AddressMode;
using eepgm::board::kOpcodes;
using eepgm::board::OpcodeInfo;

// Exit status for a command line that can't be understood; the help asked for with -h ends with 0
// instead.
constexpr int kUsage = 2;
// Exit status for an input that can't be read or is refused, and for an output that can't be
// written.
constexpr int kRefused = 1;

// The 64K address space as the S-records fill it. An address no record gave reads as 0 in byte,
// the same as a real 0, so has must be asked first.
struct Image {
  std::bitset<65536> has;
  std::vector<uint8_t> byte = std::vector<uint8_t>(65536);
  // True when all n bytes from `from` are in the image. The sum is a long, so a span past the top
  // is refused rather than wrapped: holds(0xFFFF, 2) is false.
  bool holds(long from, int n) const {
    for (long a = from; a < from + n; ++a)
      if (a < 0 || a > 0xFFFF || !has[static_cast<std::size_t>(a)]) return false;
    return true;
  }
};

std::string hex2(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%02X", v & 0xFF);
  return b;
}
std::string hex4(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%04X", v & 0xFFFF);
  return b;
}
// Changes A-Z alone, whatever the locale.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// One instruction of the image, decoded.
struct Decoded {
  uint16_t at = 0;
  // Points into kOpcodes, so it stays good when a Decoded is copied; null until decode() fills it.
  const OpcodeInfo* info = nullptr;
  // The opcode, then its operand bytes; those past info->bytes stay 0.
  uint8_t b[3] = {};
  bool has_target = false;
  long target = 0;       // of a branch, jump or call; may lie outside 0-FFFF
  bool falls_on = true;  // the next instruction runs after it
};

// Works out length, target and flow from the opcode table. It doesn't look at im.has: callers
// check with holds() first, or take an address explore() has already checked.
Decoded decode(const Image& im, uint16_t at) {
  Decoded d;
  d.at = at;
  d.info = &kOpcodes[im.byte[at]];
  // The mask keeps the index inside the 64K vector if an instruction starts at the very top.
  for (int i = 0; i < d.info->bytes; ++i) d.b[i] = im.byte[(at + i) & 0xFFFF];
  const std::string m = d.info->mnemonic;
  const long next = at + d.info->bytes;
  switch (d.info->mode) {
    case AddressMode::kRelative:
      // The displacement is signed and counts from the next instruction: 20 FE at 0x0800 gives
      // 0x0802 - 2 = 0x0800. The result is left unwrapped in a long so that asBytesWhy() can tell
      // a target outside the address space.
      d.target = next + static_cast<int8_t>(d.b[1]);
      d.has_target = true;
      break;
    case AddressMode::kBitBranch:
      d.target = next + static_cast<int8_t>(d.b[2]);
      d.has_target = true;
      break;
    case AddressMode::kDirect:
      // Loads, stores and the like share this mode, but their operand is data; following it as a
      // target would turn data into code.
      d.has_target = m == "JMP" || m == "JSR";
      d.target = d.b[1];
      break;
    case AddressMode::kExtended:
      d.has_target = m == "JMP" || m == "JSR";
      d.target = d.b[1] << 8 | d.b[2];
      break;
    default:
      break;
  }
  // Calls keep falls_on, since the code after them runs on return; so do conditional branches,
  // which may not be taken.
  if (m == "BRA" || m == "JMP" || m == "RTS" || m == "RTI") d.falls_on = false;
  return d;
}

// Turns an Image into source text. Entries go in first through addEntry(), then source() runs four
// passes, each relying on what the one before left in the members.
class Writer {
 public:
  explicit Writer(const Image& im) : im_(im) {}

  // The first name given to an address stays, so when two vectors share a routine it takes the
  // earlier one's name. The repeated entry does no harm, as explore() visits an address once.
  void addEntry(uint16_t at, const std::string& name) {
    if (!labels_.count(at)) labels_[at] = name;
    entries_.push_back(at);
  }

  std::string source(const std::string& title) {
    explore();
    accept();
    // Labels can be given only after accept(), because a target inside an accepted instruction
    // must get none from here.
    name();
    return write(title);
  }

 private:
  // Every instruction start a path from an entry reaches.
  void explore() {
    // A worklist in place of recursion, so a long chain of jumps can't exhaust the stack. The
    // order of visits doesn't change the set reached.
    std::vector<uint16_t> work = entries_;
    std::bitset<65536> seen;
    while (!work.empty()) {
      const uint16_t at = work.back();
      work.pop_back();
      // Ends loops in the program: a branch back to a visited address adds nothing.
      if (seen[at]) continue;
      seen[at] = true;
      // A path stops at a byte the image lacks or at an undefined opcode; that address is not
      // marked as reached and so is not written as an instruction.
      if (!im_.has[at] || kOpcodes[im_.byte[at]].mode == AddressMode::kUndefined) continue;
      // An instruction whose operand bytes are partly missing is left as data too.
      if (!im_.holds(at, kOpcodes[im_.byte[at]].bytes)) continue;
      const Decoded d = decode(im_, at);
      reached_[at] = true;
      if (d.falls_on && at + d.info->bytes <= 0xFFFF)
        work.push_back(static_cast<uint16_t>(at + d.info->bytes));
      if (d.has_target && d.target >= 0 && d.target <= 0xFFFF)
        work.push_back(static_cast<uint16_t>(d.target));
    }
  }

  // Where reached instructions overlap, the lower one is the code.
  void accept() {
    long covered_to = 0;
    for (long a = 0; a <= 0xFFFF; ++a) {
      // Going upwards makes the lower start win: with a three-byte instruction at 0x0900 and
      // another reached at 0x0901, the second is dropped and 0x0901 and 0x0902 are marked inside.
      if (!reached_[static_cast<std::size_t>(a)] || a < covered_to) continue;
      const Decoded d = decode(im_, static_cast<uint16_t>(a));
      code_[d.at] = d;
      covered_to = a + d.info->bytes;
      for (long i = a + 1; i < covered_to; ++i) inside_[static_cast<std::size_t>(i)] = true;
    }
  }

  // Why an instruction cannot be written as one, or "".
  std::string asBytesWhy(const Decoded& d) const {
    if (d.info->mode == AddressMode::kIndexed16 && d.b[1] == 0)
      return "the assembler would write it in two bytes";
    if (!d.has_target) return "";
    if (d.target < 0 || d.target > 0xFFFF) return "its target wraps round the address space";
    if (inside_[static_cast<std::size_t>(d.target)]) return "its target lies inside an instruction";
    return "";
  }

  void name() {
    for (auto& [at, d] : code_) {
      (void)at;
      // An instruction written as .byte names no target in the source, so it needs no label.
      if (!d.has_target || !asBytesWhy(d).empty()) continue;
      const auto t = static_cast<uint16_t>(d.target);
      if (!labels_.count(t)) {
        char b[8];
        std::snprintf(b, sizeof b, "L%04X", t);
        labels_[t] = b;
      }
    }
  }

  // The operand in the assembler's syntax. It isn't const because it notes each register it names,
  // for the equates at the head.
  std::string operand(const Decoded& d) {
    auto reg = [&](unsigned a, bool direct) {
      const std::string_view n = eepgm::chip::registerName(static_cast<uint16_t>(a));
      if (!n.empty()) {
        used_registers_.insert(static_cast<uint16_t>(a));
        // The star marks a direct address, so that a one-byte and a two-byte address of the same
        // register come out as different text and keep their lengths.
        return (direct ? "*" : "") + std::string(n);
      }
      return direct ? "*" + hex2(a) : hex4(a);
    };
    // at() throws if the target has no label; name() has made one for every instruction that gets
    // here with a target.
    auto label = [&] { return labels_.at(static_cast<uint16_t>(d.target)); };
    // Bit instructions carry the bit number in bits 1-3 of the opcode: 0x16 >> 1 is 0x0B, and & 7
    // leaves bit 3.
    const unsigned bit = (d.b[0] >> 1) & 7;
    switch (d.info->mode) {
      case AddressMode::kInherent:
      case AddressMode::kUndefined:
        return "";
      case AddressMode::kImmediate:
        return "#" + hex2(d.b[1]);
      case AddressMode::kDirect:
        return d.has_target ? "*" + label() : reg(d.b[1], true);
      case AddressMode::kExtended:
        return d.has_target ? label() : reg(d.b[1] << 8 | d.b[2], false);
      case AddressMode::kIndexed:
        return ",x";
      case AddressMode::kIndexed8:
        return hex2(d.b[1]) + ",x";
      case AddressMode::kIndexed16:
        return hex4(d.b[1] << 8 | d.b[2]) + ",x";
      case AddressMode::kRelative:
        return label();
      case AddressMode::kBitDirect:
        return "#" + std::to_string(bit) + "," + reg(d.b[1], true);
      case AddressMode::kBitBranch:
        // For example #3,*0x45,L0810: the bit, the direct address tested, the branch target.
        return "#" + std::to_string(bit) + "," + reg(d.b[1], true) + "," + label();
    }
    return "";
  }

  // The instruction as the data book writes it, for a comment.
  static std::string plain(const Decoded& d) {
    std::string s = d.info->mnemonic;
    // The bit number is part of the opcode, so it joins the mnemonic with no space before the
    // bytes follow.
    if (d.info->mode == AddressMode::kBitDirect || d.info->mode == AddressMode::kBitBranch)
      s += std::to_string((d.b[0] >> 1) & 7);
    for (int i = 0; i < d.info->bytes; ++i) {
      char b[4];
      std::snprintf(b, sizeof b, " %02X", d.b[i]);
      s += b;
    }
    return s;
  }

  static std::string byteLine(const std::vector<uint8_t>& bytes, const std::string& comment) {
    std::string s = "\t.byte\t";
    for (std::size_t i = 0; i < bytes.size(); ++i) s += (i ? ", " : "") + hex2(bytes[i]);
    if (!comment.empty()) s += "\t; " + comment;
    return s + "\n";
  }

  // The bytes as quoted text if all are printable ASCII, else "", which makes byteLine() leave out
  // the comment: 48 49 gives "HI", 48 00 gives nothing.
  static std::string textOf(const std::vector<uint8_t>& bytes) {
    std::string t;
    for (uint8_t c : bytes) {
      if (c < 0x20 || c > 0x7E) return "";
      t += static_cast<char>(c);
    }
    return "\"" + t + "\"";
  }

  std::string write(const std::string& title) {
    std::string body;
    // Where the assembler's location counter stands after the text so far. It starts at -1, which
    // no address equals, so the first byte held gets an .org.
    long pc = -1;
    std::vector<uint8_t> run;
    // Data bytes collect in run and must be written before any other line goes into body, or they
    // would land after it at the wrong address.
    auto flush = [&] {
      if (run.empty()) return;
      body += byteLine(run, textOf(run));
      run.clear();
    };
    auto vectorAt = [](long a) -> const eepgm::chip::Vector* {
      // By reference, since the address of the table's own element is returned; a copy would be
      // gone by then.
      for (const auto& v : eepgm::chip::kVectors)
        if (v.address == a) return &v;
      return nullptr;
    };
    // Each path through the loop moves `a` on by itself: one byte, two for a vector, or a whole
    // instruction. A long lets it pass 0xFFFF and end the loop.
    for (long a = 0; a <= 0xFFFF;) {
      const auto at = static_cast<uint16_t>(a);
      if (!im_.has[at]) {
        flush();
        ++a;
        continue;
      }
      // True at the start and after a gap, where `a` has moved on and pc has not.
      if (pc != a) {
        flush();
        body += "\n\t.org\t" + hex4(at) + "\n";
      }
      const auto lab = labels_.find(at);
      if (lab != labels_.end()) {
        flush();
        body += lab->second + ":\n";
        // Labels the loop doesn't come to here are given as equates at the head instead.
        defined_.insert(at);
      }
      const auto c = code_.find(at);
      if (c != code_.end()) {
        flush();
        const Decoded& d = c->second;
        const std::string why = asBytesWhy(d);
        if (why.empty()) {
          const std::string op = operand(d);
          body += "\t" + lower(d.info->mnemonic) + (op.empty() ? "" : "\t" + op) + "\n";
        } else {
          body += byteLine(std::vector<uint8_t>(d.b, d.b + d.info->bytes), plain(d) + ": " + why);
        }
        a += d.info->bytes;
        pc = a;
        continue;
      }
      // A vector that points at a routine with a name.
      const eepgm::chip::Vector* v = vectorAt(a);
      // Both bytes must be in the image, and the second must not start an instruction, which has
      // to be written as code at its own address.
      if (v && im_.holds(a, 2) && !code_.count(static_cast<uint16_t>(a + 1))) {
        // High byte first: 08 00 is 0x0800.
        const auto to = static_cast<uint16_t>(im_.byte[at] << 8 | im_.byte[at + 1]);
        const auto l = labels_.find(to);
        if (l != labels_.end()) {
          flush();
          body += "\t.dw\t" + l->second + "\t; the " + std::string(v->name) + " vector\n";
          a += 2;
          pc = a;
          continue;
        }
      }
      run.push_back(im_.byte[at]);
      if (run.size() == 8) flush();
      ++a;
      pc = a;
      // A run ends where a label or an instruction starts.
      if (a <= 0xFFFF && (labels_.count(static_cast<uint16_t>(a)) ||
                          code_.count(static_cast<uint16_t>(a)) || vectorAt(a)))
        flush();
    }
    flush();

    // The head is built last because its equates depend on used_registers_ and defined_, which the
    // loop above fills.
    std::string head = "; " + title +
                       " as a source for eepgm-asm, written by eepgm-dis.\n"
                       "; Code is what a path from the vectors reaches; .byte is the rest.\n"
                       "\t.hc05\n\t.area\tCODE (ABS)\n";
    std::string equates;
    for (uint16_t r : used_registers_)
      equates += std::string(eepgm::chip::registerName(r)) + "\t= " + hex2(r) + "\n";
    // A call to 0x1F00 in an image that doesn't hold that address gives L1F00 = 0x1F00, so the
    // name still resolves when assembled.
    for (const auto& [at, l] : labels_)
      if (!defined_.count(at)) equates += l + "\t= " + hex4(at) + "\t; not in the image\n";
    if (!equates.empty()) head += "\n" + equates;
    return head + body;
  }

  // A reference, so the Image must outlive the Writer and stay unchanged while source() runs.
  const Image& im_;
  std::vector<uint16_t> entries_;
  std::bitset<65536> reached_;
  // Bytes of accepted instructions after their first; a label there would fall in the middle of a
  // line.
  std::bitset<65536> inside_;
  std::map<uint16_t, Decoded> code_;
  std::map<uint16_t, std::string> labels_;
  std::set<uint16_t> used_registers_;
  std::set<uint16_t> defined_;
};

int usage(FILE* to) {
  std::fputs(
      "usage: eepgm-dis FILE.s19 [-o FILE.asm] [-e ADDR]...\n"
      "Writes a source for eepgm-asm (on standard output, or to FILE.asm) whose\n"
      "assembly gives the bytes of FILE.s19 at the same addresses. Code is what a\n"
      "path from the vectors, and from each -e ADDR (hex: 0800, $0800 or 0x0800),\n"
      "reaches; every other byte is written as .byte.\n",
      to);
  return to == stdout ? 0 : kUsage;
}

// Reads one to four hex digits, with or without 0x or $; "10" is 0x0010. `out` is set only on
// success.
bool parseAddress(std::string s, uint16_t& out) {
  if (s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0)
    s = s.substr(2);
  else if (!s.empty() && s[0] == '$')
    s = s.substr(1);
  if (s.empty() || s.size() > 4) return false;
  unsigned v = 0;
  for (char c : s) {
    const char* digits = "0123456789ABCDEF";
    const char* p = std::strchr(digits, c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    // strchr also finds the terminating zero, so a NUL character would match the end of digits;
    // !*p refuses it.
    if (!p || !*p) return false;
    v = v * 16 + static_cast<unsigned>(p - digits);
  }
  out = static_cast<uint16_t>(v);
  return true;
}

// Writes `text` to `path` whole or not at all: a passing name beside it,
// then a rename.
bool writeWhole(const std::string& path, const std::string& text) {
  const std::filesystem::path target(path);
  // In the same directory, so the rename stays within one file system: out/a.asm is first written
  // as out/.a.asm.part.
  const std::filesystem::path part =
      target.parent_path() / ("." + target.filename().string() + ".part");
  FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose comes first so that the file is closed even after a short write, and because buffered
  // data may fail to reach the disk only then.
  if (std::fclose(f) != 0 || !ok || std::rename(part.c_str(), target.c_str()) != 0) {
    std::remove(part.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string file, out;
  std::vector<uint16_t> extra;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") return usage(stdout);
    if ((a == "-o" || a == "-e") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "-o") {
        out = v;
      } else {
        uint16_t at = 0;
        if (!parseAddress(v, at)) {
          std::fprintf(stderr, "eepgm-dis: -e %s: not an address\n", v.c_str());
          return kUsage;
        }
        extra.push_back(at);
      }
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "eepgm-dis: unknown option %s\n", a.c_str());
      return usage(stderr);
    } else if (file.empty()) {
      file = a;
    } else {
      return usage(stderr);
    }
  }
  if (file.empty()) return usage(stderr);

  Image im;
  try {
    eepgm::PosixFileSystem file_system;
    eepgm::Files files(file_system, "/", std::filesystem::current_path().string());
    const std::string dos = eepgm::dosFromHost(file);
    eepgm::Files::Handle h = files.openRead(dos);
    const eepgm::RecordFile rf = eepgm::readRecords(files, h, eepgm::RecordReader::kEeprom);
    files.close(h);
    // A bad checksum stops the run as a refused file does, so no source is made from damaged
    // records.
    const auto& fault = rf.refused ? rf.refused : rf.checksum;
    if (fault) {
      std::fprintf(stderr, "eepgm-dis: %s: %s\n", file.c_str(), fault->message().c_str());
      return kRefused;
    }
    for (const auto& r : rf.records) {
      const auto data = rf.data(r);
      for (std::size_t i = 0; i < data.size(); ++i) {
        const auto at = static_cast<uint16_t>(r.address + i);
        im.has[at] = true;
        // Where records overlap, the later one's byte stands.
        im.byte[at] = data[i];
      }
    }
  } catch (const eepgm::DosError& e) {
    const std::string why = e.reason().empty() ? e.what() : e.reason();
    std::fprintf(stderr, "eepgm-dis: %s: %s\n", file.c_str(), why.c_str());
    return kRefused;
  }

  Writer w(im);
  // Vectors go in before the -e addresses, so a routine given both ways keeps the vector's name.
  for (const auto& v : eepgm::chip::kVectors) {
    // With only one byte of a vector there is no address to follow.
    if (!im.holds(v.address, 2)) continue;
    w.addEntry(static_cast<uint16_t>(im.byte[v.address] << 8 | im.byte[v.address + 1]),
               std::string(v.name));
  }
  for (uint16_t at : extra) {
    char b[8];
    // The same form as name() uses, so an -e address reads like any other target.
    std::snprintf(b, sizeof b, "L%04X", at);
    w.addEntry(at, b);
  }
  const std::string text = w.source(std::filesystem::path(file).filename().string());
  if (out.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : kRefused;
  }
  if (!writeWhole(out, text)) {
    std::fprintf(stderr, "eepgm-dis: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
    return kRefused;
  }
  return 0;
}
