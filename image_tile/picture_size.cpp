/*
 * Does the size arithmetic for decoding pictures; worth_reading_again relies on decode_size, so
 * both agree on the size wanted.
 */
#include "picture_size.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace image_tile {

bool too_many_pixels(Size declared) {
    if (declared.width <= 0 || declared.height <= 0) return false;
    // Widened before multiplying: 50000 by 50000 overflows an int.
    return static_cast<std::int64_t>(declared.width) * declared.height > kMaxPicturePixels;
}

int device_pixels(int logical, double ratio) {
    if (!(ratio > 0)) ratio = 1;  // also a NaN
    const double pixels = std::ceil(static_cast<double>(logical) * ratio);
    // Negated to catch a NaN too, as from 0 times an infinite ratio.
    if (!(pixels >= 1)) return 1;
    if (pixels >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(pixels);
}

Size decode_size(Size own, Size shown) {
    return {std::max(1, std::min(own.width, shown.width)),
            std::max(1, std::min(own.height, shown.height))};
}

bool worth_reading_again(Size own, Size decoded, Size shown) {
    const Size wanted = decode_size(own, shown);
    // With own 800x600, decoded 400x300 and shown 500x200, wanted is 500x200: wider than decoded,
    // so true.
    return wanted.width > decoded.width || wanted.height > decoded.height;
}

}  // namespace image_tile
