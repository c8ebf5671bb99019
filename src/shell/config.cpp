#include "shell/config.h"

#include <string_view>

#include "tools/help_viewer.h"

namespace eepgm {

namespace {

// The keys in the order lines are tested and written.
struct Key {
  std::string_view text;
  std::string Settings::*setting;
};
constexpr Key kKeys[] = {
    {"subdir=", &Settings::subdir},
    {"lastused=", &Settings::lastused},
    {"wp=", &Settings::wp},
    {"display=", &Settings::display},
    {"assembler=", &Settings::assembler},
    {"help directory=", &Settings::help_directory},
    {"br=", &Settings::br},
};

}  // namespace

bool readSettingLine(Settings& settings, std::string_view line) {
  bool any = false;
  for (const Key& k : kKeys) {
    if (line.substr(0, k.text.size()) == k.text) {
      std::string& value = settings.*k.setting;
      value = std::string(line.substr(k.text.size()));
      if (!value.empty()) any = true;
    }
  }
  return any;
}

ConfigRead readConfiguration(Context& ctx) {
  Files& files = ctx.files();
  Files::Handle h;
  try {
    // Opening for appending creates an empty file where there is none and
    // leaves an existing one as it is.
    files.close(files.openAppend(ctx.st.config_file));
    h = files.openRead(ctx.st.config_file);
  } catch (const DosError& e) {
    if (e.number() == dos::kFileNotFound) throw ConfigFileNotFound(e);
    throw;
  }
  if (files.eof(h)) {
    files.close(h);
    helpViewer(ctx, 0);
    return ConfigRead::kEmpty;
  }
  bool any_setting = false;
  while (!files.eof(h)) {
    if (readSettingLine(ctx.st.settings, files.readLine(h))) any_setting = true;
  }
  files.close(h);
  if (!any_setting) helpViewer(ctx, 0);
  return ConfigRead::kRead;
}

std::string configurationText(const Settings& settings) {
  std::string text;
  for (const Key& k : kKeys) {
    text += k.text;
    text += settings.*k.setting;
    text += "\r\n";
  }
  return text;
}

void writeConfiguration(Context& ctx) {
  ctx.closeAll();
  // The file of the start folder, though a chosen name or a "cd" has moved
  // the program to the data folder or elsewhere since.
  ctx.files().replace(ctx.files().fromStart(ctx.st.config_file),
                      configurationText(ctx.st.settings));
}

}  // namespace eepgm
