/*
 * Checks a length against kMaxLength, which is itself still allowed, and words the error for a
 * longer one.
 */
#include "tile_size.hpp"

namespace image_tile {

bool too_long(std::int64_t length) {
    return length > kMaxLength;
}

std::string too_long_message(std::string_view got) {
    return "ImageTile: width and height are at most " + std::to_string(kMaxLength) + ", got " +
           std::string(got);
}

}  // namespace image_tile
