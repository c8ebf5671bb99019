#include "tools/file_chooser.h"

namespace eepgm {

void fileChooser(Context& ctx, std::string_view) { ctx.st.giveUp(); }

}  // namespace eepgm
