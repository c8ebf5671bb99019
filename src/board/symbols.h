#pragma once
// The labels and source lines of a program, for the debugger: read from the
// files eepgm-asm keeps beside NAME.s19, the assembler's symbol table
// (NAME.sym: "  2 wait   080F R" for a label, "    SCSR  =  0010" for a
// name given a value) and the linker's line map (NAME.cdb: "M:NAME", then
// "L:A$NAME$26:812" for the first byte of code of line 26 of NAME.asm).
//
// An address is written as hex ($80F, 0x80F or 80F), a name, NAME+N or
// NAME-N (N decimal, or hex with $ or 0x), or, where a line is asked for,
// FILE:LINE.  A bare word that is both a name and hex ("add") is the name.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace eepgm::board {

class Symbols {
 public:
  /// Loads the symbols of the program `file` names: its .s19, .sym or .cdb
  /// (the other two are found beside it).  What was loaded before is
  /// replaced.  Returns "" or why nothing was loaded; a missing .cdb only
  /// leaves the lines out.
  std::string load(const std::string& file);
  /// Forgets every symbol.
  void clear();
  bool empty() const { return names_.empty() && lines_.empty(); }
  /// "2 labels, 14 lines of demo.asm".
  std::string summary() const;

  struct Resolved {
    std::optional<uint16_t> address;
    std::string error;  // when there is no address: why, with the nearest names
  };
  /// The address `text` stands for: hex, a name, NAME+N / NAME-N,
  /// and, when `lines` is true, FILE:LINE (the first code at or after it).
  Resolved resolve(std::string_view text, bool lines) const;

  /// Where `address` is, for a stop's line: "wait+3 (demo.asm:26)",
  /// "wait (demo.asm:25)", or "" with nothing loaded near it.
  std::string where(uint16_t address) const;
  /// The label at exactly `address`, or "".
  std::string labelAt(uint16_t address) const;

 private:
  struct Line {
    std::string file;  // "demo.asm"
    long line = 0;
  };
  std::string nearestNames(std::string_view text) const;

  std::map<std::string, uint16_t> names_;                    // every name with a value
  std::map<uint16_t, std::string> labels_;                   // code and data labels, by address
  std::map<uint16_t, Line> lines_;                           // a source line's first byte
  std::map<std::string, std::map<long, uint16_t>> by_line_;  // file -> line -> address
};

}  // namespace eepgm::board
