/*
 * Turns the assembler's symbol table and the linker's line map into lookup tables, then uses them
 * to translate between what a user types and 16-bit addresses. Loading fills a separate object and
 * swaps it in only at the end, so a failed load leaves the earlier tables in use. Resolving goes
 * from text to an address through the name table or the per-file line table; describing a location
 * goes the other way, through the tables keyed by address. The small parsers at the top accept a
 * string only as a whole, so a malformed field is refused and not half read.
 */
#include "board/symbols.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "chip/memory_map.h"
#include "chip/regular_file.h"

namespace eepgm::board {
namespace {

// The whole of a regular file, or nothing with `why` filled.
std::optional<std::string> readFile(const std::string& path, std::string& why) {
  chip::OpenFailure failure;
  const int fd = chip::openRegularFile(path, O_RDONLY, failure);
  if (fd < 0) {
    why = path + ": " + failure.reason;
    return std::nullopt;
  }
  std::string text;
  char buf[8192];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) {
    text.append(buf, static_cast<std::size_t>(n));
    // The limit is 16 MiB, checked after each chunk, so the text never grows more than one buffer
    // past it before the file is given up.
    if (text.size() > (16u << 20)) {
      ::close(fd);
      why = path + ": too big for a symbol file";
      return std::nullopt;
    }
  }
  ::close(fd);
  return text;
}

// Digits only, with no prefix or sign. The cap of eight digits keeps the sum within 32 bits, so it
// cannot wrap before it is compared with the limit; `out` is untouched on failure.
bool parseHex(std::string_view s, unsigned long limit, unsigned long& out) {
  if (s.empty() || s.size() > 8) return false;
  unsigned long v = 0;
  for (char c : s) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return false;
    v = v * 16 + static_cast<unsigned long>(d);
  }
  if (v > limit) return false;
  out = v;
  return true;
}

// Nine digits at most, so the largest result, 999999999, also fits a signed 32-bit long, which the
// callers cast it to.
bool parseDecimal(std::string_view s, unsigned long& out) {
  if (s.empty() || s.size() > 9) return false;
  unsigned long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned long>(c - '0');
  }
  out = v;
  return true;
}

// "$80F", "0x80F", "80F" as a number up to `limit`.
bool parseNumber(std::string_view s, unsigned long limit, unsigned long& out) {
  if (s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0) return parseHex(s.substr(2), limit, out);
  if (!s.empty() && s[0] == '$') return parseHex(s.substr(1), limit, out);
  return parseHex(s, limit, out);
}

std::string hex4(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "$%04X", v & 0xFFFF);
  return b;
}

bool nameChar(char c, bool first) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '.' || c == '$' ||
         (!first && c >= '0' && c <= '9');
}

bool isName(std::string_view s) {
  if (s.empty() || !nameChar(s[0], true)) return false;
  return std::all_of(s.begin() + 1, s.end(), [](char c) { return nameChar(c, false); });
}

// The edit distance of two short names, for "did you mean".
std::size_t distance(std::string_view a, std::string_view b) {
  // One row of the table is kept and overwritten in place; `diag` saves the value up and to the
  // left before it is lost. Case is ignored, and two swapped letters cost 2, since each counts as
  // a substitution.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (same ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

// A dot before the last slash belongs to a folder, so "a.b/demo" stays whole while "a.b/demo.s19"
// becomes "a.b/demo".
std::string stemOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

}  // namespace

void Symbols::clear() {
  names_.clear();
  labels_.clear();
  lines_.clear();
  by_line_.clear();
}

std::string Symbols::load(const std::string& file) {
  const std::string stem = stemOf(file);
  std::string why;
  const std::optional<std::string> sym = readFile(stem + ".sym", why);
  if (!sym) return why;
  std::string ignored;
  const std::optional<std::string> cdb = readFile(stem + ".cdb", ignored);

  // Everything is gathered here first; the early returns below therefore never disturb the symbols
  // already held.
  Symbols next;
  // "  2 wait                 080F R" (a label, with its area) or
  // "    SCSR                 =  0010" (a name with a value).
  std::istringstream in(*sym);
  for (std::string l; std::getline(in, l);) {
    std::istringstream words(l);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    std::size_t k = 0;
    unsigned long area = 0;
    // A leading decimal word is taken as the area number only when at least three words are there.
    // "2 wait 080F R" gives k = 1, so the name is w[1] and the value w[2]; "SCSR = 0010" keeps k =
    // 0 and takes its value from w[2], past the equals sign.
    if (w.size() >= 3 && parseDecimal(w[0], area)) k = 1;
    if (k + 1 >= w.size() || !isName(w[k]) || w[k].rfind(".__.", 0) == 0) continue;
    const bool equate = w[k + 1] == "=";
    const std::size_t at = equate ? k + 2 : k + 1;
    unsigned long value = 0;
    // Demanding exactly four hex digits drops headings and other text that happens to have a name
    // in the right place.
    if (at >= w.size() || w[at].size() != 4 || !parseHex(w[at], 0xFFFF, value)) continue;
    const std::string& name = w[k];
    // The line records are read from the line map.
    if (name.rfind("A$", 0) == 0 && name.find('$', 2) != std::string::npos) continue;
    next.names_[name] = static_cast<uint16_t>(value);
    // Equates stay out of the address table, or a constant such as SCSR = 0010 would be shown as a
    // label for address $0010. Where several labels share an address, the first one read is kept.
    if (!equate && !next.labels_.count(static_cast<uint16_t>(value)))
      next.labels_[static_cast<uint16_t>(value)] = name;
  }
  if (cdb) {
    std::string module;
    std::istringstream lines(*cdb);
    for (std::string l; std::getline(lines, l);) {
      // Unlike the word splitting above, getline leaves a carriage return in place, and parseHex
      // would refuse the address with it.
      if (!l.empty() && l.back() == '\r') l.pop_back();
      if (l.rfind("M:", 0) == 0) module = l.substr(2);
      if (l.rfind("L:A$", 0) != 0) continue;
      // L:A$MODULE$LINE:ADDR, the module's name read from the right.
      const std::size_t colon = l.rfind(':');
      const std::size_t dollar = l.rfind('$', colon);
      unsigned long line = 0, address = 0;
      if (colon <= 4 || dollar == std::string::npos || dollar < 4 ||
          !parseDecimal(l.substr(dollar + 1, colon - dollar - 1), line) ||
          !parseHex(l.substr(colon + 1), 0xFFFF, address))
        continue;
      const std::string file_name = (module.empty() ? l.substr(4, dollar - 4) : module) + ".asm";
      const auto a = static_cast<uint16_t>(address);
      // A line of only a label shares its address with the next one's
      // code: the line with the instruction is the later one.
      if (!next.lines_.count(a) || next.lines_[a].line < static_cast<long>(line))
        next.lines_[a] = {file_name, static_cast<long>(line)};
      // Both lines of a shared address are kept here, so either one can be asked for by number,
      // although the address itself reports just the later.
      next.by_line_[file_name][static_cast<long>(line)] = a;
    }
  }
  if (next.empty()) return stem + ".sym: no symbols in it";
  *this = std::move(next);
  return "";
}

std::string Symbols::summary() const {
  // This counts addresses that carry a label: equates are left out, and labels at the same address
  // count once.
  std::string s = std::to_string(labels_.size()) + " labels";
  for (const auto& [file, lines] : by_line_)
    s += ", " + std::to_string(lines.size()) + " lines of " + file;
  return s;
}

std::string Symbols::nearestNames(std::string_view text) const {
  std::vector<std::pair<std::size_t, std::string>> scored;
  for (const auto& [name, value] : names_) {
    (void)value;
    scored.emplace_back(distance(text, name), name);
  }
  // Pairs sort by distance, then by name, so equal distances come out in alphabetical order.
  std::sort(scored.begin(), scored.end());
  std::string out;
  for (std::size_t i = 0; i < scored.size() && i < 3; ++i) {
    // Longer words allow more slips: 4 letters permit a distance of 2, 10 letters permit 5. The
    // list is sorted, so the first name too far away ends it.
    if (scored[i].first > std::max<std::size_t>(2, text.size() / 2)) break;
    out += (out.empty() ? "" : ", ") + scored[i].second;
  }
  return out;
}

Symbols::Resolved Symbols::resolve(std::string_view text, bool lines) const {
  Resolved r;
  unsigned long v = 0;
  // FILE:LINE: the first code at or after the line.
  const std::size_t colon = text.rfind(':');
  // A colon settles the form: this branch returns on every path, and the name and offset code
  // below never sees one.
  if (colon != std::string_view::npos) {
    if (!lines) {
      r.error = "a source line is no address here: " + std::string(text);
      return r;
    }
    const std::string file(text.substr(0, colon));
    unsigned long line = 0;
    if (!parseDecimal(text.substr(colon + 1), line)) {
      r.error = "not a line number: " + std::string(text.substr(colon + 1));
      return r;
    }
    auto f = by_line_.find(file);
    if (f == by_line_.end()) {
      // A path with folders names the same file.
      const std::size_t slash = file.rfind('/');
      if (slash != std::string::npos) f = by_line_.find(file.substr(slash + 1));
    }
    if (f == by_line_.end()) {
      std::string known;
      for (const auto& [name, l] : by_line_) known += (known.empty() ? "" : ", ") + name;
      r.error = "no lines of " + file + " are loaded" +
                (known.empty() ? " (load its symbols first)" : " (loaded: " + known + ")");
      return r;
    }
    // Line numbers are ordered keys, so a comment or blank line falls through to the next line
    // that has code.
    const auto at = f->second.lower_bound(static_cast<long>(line));
    if (at == f->second.end()) {
      r.error = file + ":" + std::to_string(line) +
                " has no code after it; the last line with code is " + file + ":" +
                std::to_string(f->second.rbegin()->first);
      return r;
    }
    r.address = at->second;
    return r;
  }
  // NAME+N, NAME-N
  std::string_view base = text;
  long offset = 0;
  // The search starts at the second character, so a leading sign is left in the base and is not
  // taken for an operator.
  const std::size_t sign = text.find_first_of("+-", 1);
  if (sign != std::string_view::npos) {
    base = text.substr(0, sign);
    const std::string_view n = text.substr(sign + 1);
    unsigned long off = 0;
    const bool hex = n.rfind("0x", 0) == 0 || n.rfind("$", 0) == 0;
    // Offsets are decimal unless prefixed, though bare addresses are hex: "wait+10" adds ten and
    // "wait+$10" adds sixteen.
    if (!(hex ? parseNumber(n, 0xFFFF, off) : parseDecimal(n, off)) || off > 0xFFFF) {
      r.error = "not an offset: " + std::string(n);
      return r;
    }
    offset = text[sign] == '+' ? static_cast<long>(off) : -static_cast<long>(off);
  }
  std::optional<unsigned long> value;
  const auto named = names_.find(std::string(base));
  const bool prefixed =
      base.rfind("$", 0) == 0 || base.rfind("0x", 0) == 0 || base.rfind("0X", 0) == 0;
  // A prefix forces the hex reading. Without one the name is tried first, so "add" is the symbol
  // if one is loaded and $0ADD otherwise.
  if (!prefixed && named != names_.end())
    value = named->second;
  else if (parseNumber(base, 0xFFFF, v))
    value = v;
  if (!value) {
    if (!isName(base)) {
      r.error = "not an address: " + std::string(text);
      return r;
    }
    const std::string near = nearestNames(base);
    r.error = "no symbol " + std::string(base) +
              (names_.empty() ? " (no symbols are loaded)"
               : near.empty() ? ""
                              : " (nearest: " + near + ")");
    return r;
  }
  // The sum is signed and wider than an address, so SCSR-$20 gives -16 and is refused below, where
  // 16-bit arithmetic would wrap to $FFF0.
  const long a = static_cast<long>(*value) + offset;
  if (a < 0 || a >= static_cast<long>(chip::kAddressSpace)) {
    r.error = std::string(text) + " is " + (a < 0 ? "below $0000" : "past $1FFF");
    return r;
  }
  r.address = static_cast<uint16_t>(a);
  return r;
}

std::string Symbols::labelAt(uint16_t address) const {
  const auto l = labels_.find(address);
  return l == labels_.end() ? "" : l->second;
}

std::string Symbols::where(uint16_t address) const {
  std::string s;
  // The label at or below the address, within 256 bytes.
  auto l = labels_.upper_bound(address);
  // upper_bound finds the first label past the address, so the one before it is the nearest at or
  // below; begin() means there is none.
  if (l != labels_.begin()) {
    --l;
    const unsigned off = static_cast<unsigned>(address - l->first);
    if (off < 256) s = l->second + (off ? "+" + std::to_string(off) : "");
  }
  // A PC is at the first byte of an instruction, so at a line's address.
  const auto line = lines_.find(address);
  if (line != lines_.end()) {
    const std::string at = line->second.file + ":" + std::to_string(line->second.line);
    // With no label close enough the address itself stands in, as in "$0812 (demo.asm:26)".
    s = (s.empty() ? hex4(address) : s) + " (" + at + ")";
  }
  return s;
}

}  // namespace eepgm::board
