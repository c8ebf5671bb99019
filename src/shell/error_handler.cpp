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

void fileNotFoundCase(Context& ctx) {
  Screen& s = ctx.screen();
  s.newline();
  s.printLine("          File not found: " + ctx.st.curfile);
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
