#pragma once

#include <string_view>

namespace velmo::support {

// Whether the bytes are well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates and nothing above U+10FFFF.
bool isValidUtf8(std::string_view bytes);

}  // namespace velmo::support
