// How large a picture is decoded for a tile, on plain numbers.
#pragma once

#include <cstdint>

namespace image_tile {

// A picture declaring more pixels than this is refused before it is decoded: a file of about a
// megabyte can declare 20000 by 20000 pixels, 1.6 GB once decoded. The limit itself is 400 MB
// decoded, far beyond any picture a tile shows.
constexpr std::int64_t kMaxPicturePixels = 100'000'000;

struct Size {
    int width;
    int height;
    bool operator==(const Size& other) const {
        return width == other.width && height == other.height;
    }
};

// Whether a declared size is above the limit (sizes that cannot be decoded count as within it:
// the reader refuses them itself).
bool too_many_pixels(Size declared);

// The device pixels covered by `logical` pixels at the device pixel `ratio`, at least one.
int device_pixels(int logical, double ratio);

// The size to decode a picture of size `own` at for a tile that shows `shown` device pixels: the
// tile stretches the picture over itself, so detail beyond what it shows is never seen. Per
// axis the smaller of the two, at least one pixel.
Size decode_size(Size own, Size shown);

// Whether a picture of size `own`, decoded at `decoded`, would show more detail read again for
// a tile now showing `shown` device pixels: the tile has grown past the decoded size along an
// axis where the picture has more to give.
bool worth_reading_again(Size own, Size decoded, Size shown);

}  // namespace image_tile
