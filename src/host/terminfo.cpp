#include "host/terminfo.h"

// The terminal library's header defines a macro for every capability's
// name (lines, columns, bell, ...): it is seen by this file alone.
#include <term.h>

#include <cstdlib>
#include <utility>

namespace eepgm {

std::string withoutPadding(const std::string& cap) {
  std::string out;
  for (std::size_t i = 0; i < cap.size(); ++i) {
    if (cap[i] == '$' && i + 1 < cap.size() && cap[i + 1] == '<') {
      const std::size_t end = cap.find('>', i);
      if (end != std::string::npos) {
        i = end;
        continue;
      }
    }
    out += cap[i];
  }
  return out;
}

namespace {

std::string stringCap(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return value;
}

bool flagCap(const char* name) { return tigetflag(name) > 0; }

// tiparm's result for a capability of one or two numbers, without padding.
std::string expand(const std::string& cap, int a, int b = 0) {
  if (cap.empty()) return {};
  const char* s = tiparm(cap.c_str(), a, b);
  return s == nullptr ? std::string() : withoutPadding(s);
}

}  // namespace

TermCaps::TermCaps(int fd) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') throw TerminalUnusable("TERM is not set");
  int err = 0;
  if (setupterm(nullptr, fd, &err) != 0)
    throw TerminalUnusable(std::string("the terminal type \"") + term + "\" is not known");
  cup_ = stringCap("cup");
  // The screen is drawn by moving the cursor to its cells; a terminal that
  // cannot do that (dumb, a printing terminal) would show a stream of text.
  if (cup_.empty())
    throw TerminalUnusable(std::string("the terminal type \"") + term +
                           "\" cannot move the cursor");
  csr_ = stringCap("csr");
  ind_ = withoutPadding(stringCap("ind"));
  indn_ = stringCap("indn");
  clear = withoutPadding(stringCap("clear"));
  clear_below = withoutPadding(stringCap("ed"));
  hide_cursor = withoutPadding(stringCap("civis"));
  show_cursor = withoutPadding(stringCap("cnorm"));
  enter = withoutPadding(stringCap("smcup"));
  leave = withoutPadding(stringCap("rmcup"));
  ring = withoutPadding(stringCap("bel"));
  if (ring.empty()) ring = "\a";
  margins_off = withoutPadding(stringCap("rmam"));
  margins_on = withoutPadding(stringCap("smam"));
  wraps_at_once = flagCap("am") && !flagCap("xenl");
  if (const int n = tigetnum("lines"); n > 0) size_rows = n;
  if (const int n = tigetnum("cols"); n > 0) size_cols = n;
}

const std::string& TermCaps::moveTo(int row, int col) {
  if (row >= 0 && row < Screen::kRows && col >= 0 && col < Screen::kCols) {
    std::string& kept = moves_[row][col];
    if (kept.empty()) kept = expand(cup_, row, col);
    return kept;
  }
  move_ = expand(cup_, row, col);
  return move_;
}

const std::string& TermCaps::region(int top, int bottom) {
  // A scroll sets the region it scrolls and then the whole screen again.
  const int key = top * 65536 + bottom;
  for (Kept& k : regions_)
    if (k.key == key) return k.text;
  std::swap(regions_[0], regions_[1]);
  regions_[0] = Kept{key, expand(csr_, top, bottom)};
  return regions_[0].text;
}

const std::string& TermCaps::scrollUp(int n) {
  std::string* out = n >= 0 && n < Screen::kRows ? &scrolls_[n] : &scroll_;
  if (out == &scroll_ || out->empty()) {
    if (n > 1 && !indn_.empty()) {
      *out = expand(indn_, n);
    } else {
      out->clear();
      for (int i = 0; i < n; ++i) *out += ind_;
    }
  }
  return *out;
}

}  // namespace eepgm
