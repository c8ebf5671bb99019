#pragma once
// The screen's text and the host's, each way: the screen holds code page
// 437 bytes, the host's names, paths and messages are UTF-8.

#include <string>
#include <string_view>

namespace eepgm {

/// Host text (UTF-8: a name, a path, a reason) as the screen's code page
/// 437 text.  A character the code page lacks, and each malformed sequence
/// (as chip::decodeUtf8 takes it), becomes one "?".
std::string dosFromHost(std::string_view host_text);

/// Code page 437 text (a name typed on the screen) as the host's UTF-8.
/// Text that already is UTF-8 with a byte above 127 in it (a host path the
/// program was given, a setting written by hand) is taken as it stands:
/// code page 437 text that happens to form UTF-8 needs box-drawing and
/// accented bytes in a row.
std::string hostFromDos(std::string_view dos_text);

}  // namespace eepgm
