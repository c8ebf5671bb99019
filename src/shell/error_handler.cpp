#include "shell/error_handler.h"

#include "platform/console.h"

namespace eepgm {

void closeEverything(Context& ctx) {
  try {
    ctx.closeAll();
  } catch (const DosError&) {
    // Closing after a failure: whatever else went wrong is already reported.
  }
}

void configurationFileCase(Context& ctx) {
  Screen& s = ctx.screen();
  s.newline();
  s.printLine("          Configuration file not found");
  std::string answer;
  do {
    s.newline();
    answer = lineInput(ctx, "          Enter new path_filename: ");
  } while (answer.empty());
  ctx.st.config_file = answer;
}

bool canGoOn(const DosError& error) {
  // A missing file always is; the others only where an open failed, not in
  // the middle of a transfer.
  if (error.number() == dos::kFileNotFound) return true;
  if (error.subject().empty()) return false;
  switch (error.number()) {
    case dos::kFileNotFound:
    case dos::kPathNotFound:
    case dos::kPermissionDenied:
    case dos::kPathFileAccessError:
    case dos::kDeviceUnavailable:
      return true;
    default:
      return false;
  }
}

void fileNotFoundCase(Context& ctx, const DosError& error) {
  Screen& s = ctx.screen();
  const std::string& name = error.subject().empty() ? ctx.st.curfile : error.subject();
  if (s.col() != 1) s.newline();
  s.newline();
  if (error.number() == dos::kFileNotFound)
    s.printLine("          File not found: " + name);
  else
    s.printLine("          Cannot open " + name);
  if (!error.reason().empty()) s.printLine("          " + error.reason());
  s.printLine("In module " + ctx.st.modname);
  closeEverything(ctx);
  pressAnyKey(ctx);
}

void generalCase(Context& ctx, const DosError& error) {
  Screen& s = ctx.screen();
  // The report starts on a line of its own, also after a prompt on row 25.
  if (s.col() != 1) s.newline();
  s.printLine("--->ERROR #" + dosNumber(error.number()) + "<---");
  s.printLine("in module " + ctx.st.modname);
  if (!error.reason().empty()) s.printLine(error.reason());
}

}  // namespace eepgm
