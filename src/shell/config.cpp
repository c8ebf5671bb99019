#include "shell/config.h"

#include <optional>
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

ConfigRead readConfiguration(Console con, Files& files, Commands& commands, State& st,
                             const std::string& offered_assembler) {
  using From = Files::From;
  const std::string& name = st.config_file;
  std::optional<std::string> text;
  // What a copy killed while it saved left beside the file.
  files.removeStaleTemporaries(name, From::kStart);
  try {
    text = files.readAll(name, From::kStart);
    if (!text) {
      // A new file: made empty at once, where the folder lets it.  Where it
      // does not, the run starts with no settings and F10 reports why.
      try {
        files.close(files.openAppend(name, From::kStart));
      } catch (const DosError& e) {
        if (e.number() != dos::kPermissionDenied) throw;
      }
    }
  } catch (const DosError& e) {
    if (e.number() == dos::kFileNotFound) throw ConfigFileNotFound(e);
    throw;
  }
  st.config_as_read = text.value_or("");
  // Before the help, so that a give-up there (a missing help folder) still
  // leaves the wrapper offered.
  const auto offer = [&] {
    if (!offered_assembler.empty()) st.settings.assembler = offered_assembler;
  };
  if (st.config_as_read.empty()) {
    offer();
    helpViewer(con, files, commands, st.settings.help_directory, st.lastkey, 0);
    return ConfigRead::kEmpty;
  }
  Files::Handle h = files.openRead(name, From::kStart);
  bool any_setting = false;
  while (!files.eof(h)) {
    if (readSettingLine(st.settings, files.readLine(h))) any_setting = true;
  }
  files.close(h);
  if (!any_setting) {
    offer();
    helpViewer(con, files, commands, st.settings.help_directory, st.lastkey, 0);
  }
  return ConfigRead::kRead;
}

std::string configurationProblem(const Files& files, const std::string& config_file) {
  return files.writeProblem(config_file, Files::From::kStart);
}

bool configurationChanged(Files& files, const State& st) {
  try {
    std::optional<std::string> now = files.readAll(st.config_file, Files::From::kStart);
    return now.value_or("") != st.config_as_read;
  } catch (const DosError&) {
    // What cannot be read now is reported by the write that follows.
    return false;
  }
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

void writeConfiguration(Serial& serial, Files& files, const State& st) {
  closeAll(serial, files);
  files.replace(st.config_file, configurationText(st.settings), Files::From::kStart);
}

}  // namespace eepgm
