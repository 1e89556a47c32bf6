// How large a tile may be, on plain numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace image_tile {

// X addresses a window's size with 16-bit numbers: a tile longer than this cannot be shown, and
// Qt, clamping a far larger size to its own limit, then fails painting a picture that large.
constexpr std::int64_t kMaxLength = 32767;

// Whether a width or height is beyond what a tile may be. Lengths below zero are Qt's to clamp.
bool too_long(std::int64_t length);

// The ValueError's message for the length whose text is `got`.
std::string too_long_message(std::string_view got);

}  // namespace image_tile
