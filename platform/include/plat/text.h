// Comparing names the way Windows does: without regard to case.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// True when `a` and `b` are the same text but for the case of ASCII letters.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// A name as a file name: bytes outside [A-Za-z0-9 _-] (and a leading '.')
// are percent-encoded, so no name can leave its directory or collide with a
// file of the directory's own. DecodeFileName gives the name back.
std::string EncodeFileName(std::string_view name);
std::string DecodeFileName(std::string_view encoded);

// `text` with every control character (below 0x20, and 0x7F) written as a
// visible escape "\xHH", so a name can neither start a line of its own in a
// log nor send a sequence to a terminal. With `keep_lines`, line ends
// ("\n", "\r\n") and tabs stay as they are.
std::string EscapeControl(std::string_view text, bool keep_lines = false);

}  // namespace plat
