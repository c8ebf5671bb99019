/*
 * Builds the commands for an outside program from its setting.
 */
#include "tools/program_setting.h"

#include "platform/console.h"

namespace eepgm {

void enterProgramFolder(Commands& commands, const std::string& setting) {
  if (setting.size() < 2) return;
  // Starts at the next-to-last character, so a closing "\" is passed over.
  for (std::size_t i = setting.size() - 1; i-- > 0;) {
    if (setting[i] == '\\') {
      commands.run(CommandText(" cd").raw(setting.substr(0, i)));
      return;
    }
  }
}

// Only `setting` is upper-cased for the search, so `placeholder` must come in capitals.
CommandText programCommand(const std::string& setting, std::string_view placeholder,
                           const std::string& file) {
  if (upper(setting).find(placeholder) == std::string::npos) return CommandText(setting);
  std::size_t blank = setting.find(' ');
  std::string program = blank == std::string::npos ? "" : setting.substr(0, blank + 1);
  return CommandText(program).raw(" ").path(file);
}

}  // namespace eepgm
