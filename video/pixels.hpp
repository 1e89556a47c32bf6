// How a display lays out a picture's pixels in memory, read from its visual, and the conversions
// between that layout and packed RGBA. The decoding thread scales straight into the display's
// layout where the scaler writes it (the common ones: 32-bit, 24-bit and 16-bit true colour);
// other layouts are converted from RGBA pixel by pixel. A snapshot converts back to RGBA. No X
// here: the caller reads the visual and the server's image format.
#pragma once

#include <cstdint>

#include "geometry.hpp"

namespace video {

// What the caller reads from the visual and from an image the server would take.
struct VisualFormat {
    // TrueColor: a pixel's value holds the channels. (DirectColor's go through a colormap.)
    bool true_colour = true;
    int bits_per_pixel = 32;
    std::uint32_t red_mask = 0xff0000;
    std::uint32_t green_mask = 0x00ff00;
    std::uint32_t blue_mask = 0x0000ff;
    bool msb_first = false;  // the image byte order
};

// Layouts the scaler writes directly, named by their bytes in memory order (x: unused) or, for 16
// bits, by the value's fields from the top bit down and the byte order.
enum class Packed {
    none,  // converted from RGBA
    bgrx,
    rgbx,
    xrgb,
    xbgr,
    rgb24,
    bgr24,
    rgb565le,
    rgb565be,
    bgr565le,
    bgr565be,
    rgb555le,
    rgb555be,
    bgr555le,
    bgr555be,
};

struct PixelLayout {
    bool supported = false;  // a true-colour visual of 2, 3 or 4 bytes per pixel
    Packed packed = Packed::none;
    int bytes = 0;  // per pixel; 0 when not supported, so that no image fits
    bool msb_first = false;
    std::uint32_t masks[3] = {0, 0, 0};  // red, green, blue
};

PixelLayout pixel_layout(const VisualFormat& format);

// Packed RGBA in memory order, the last byte unused: what a Tk photo takes from pictures of a
// visual that no layout above supports.
PixelLayout photo_layout();

// Whether pixels of `layout`, `width` a row, go into (or come out of) an image of
// `bytes_per_pixel` and `pitch` bytes a row without passing the end of a row.
bool fits(const PixelLayout& layout, int bytes_per_pixel, int pitch, int width);

// Converts `size` pixels of `layout` (`pitch` bytes a row) to packed RGBA, alpha opaque.
void to_rgba(const PixelLayout& layout, const std::uint8_t* pixels, int pitch, Size size,
             std::uint8_t* rgba);

// Converts packed RGBA (pitch width * 4) to `layout`, `pitch` bytes a row.
void from_rgba(const PixelLayout& layout, const std::uint8_t* rgba, Size size, std::uint8_t* pixels,
               int pitch);

}  // namespace video
