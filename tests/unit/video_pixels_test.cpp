#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "video/pixels.hpp"

using video::Packed;
using video::PixelLayout;
using video::VisualFormat;

namespace {

VisualFormat visual(int bits, std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                    bool msb_first = false) {
    VisualFormat format;
    format.bits_per_pixel = bits;
    format.red_mask = red;
    format.green_mask = green;
    format.blue_mask = blue;
    format.msb_first = msb_first;
    return format;
}

}  // namespace

TEST(VideoPixels, TrueColourVisualsMapToTheLayoutTheScalerWrites) {
    struct Case {
        VisualFormat format;
        Packed packed;
        int bytes;
    };
    const Case cases[] = {
        // The usual 24-bit depth in 32-bit pixels, per byte order: B G R x in memory on a
        // little-endian server, x R G B on a big-endian one.
        {visual(32, 0xff0000, 0x00ff00, 0x0000ff), Packed::bgrx, 4},
        {visual(32, 0xff0000, 0x00ff00, 0x0000ff, true), Packed::xrgb, 4},
        {visual(32, 0x0000ff, 0x00ff00, 0xff0000), Packed::rgbx, 4},
        {visual(32, 0x0000ff, 0x00ff00, 0xff0000, true), Packed::xbgr, 4},
        {visual(32, 0xff000000, 0x00ff0000, 0x0000ff00, true), Packed::rgbx, 4},
        {visual(24, 0xff0000, 0x00ff00, 0x0000ff), Packed::bgr24, 3},
        {visual(24, 0xff0000, 0x00ff00, 0x0000ff, true), Packed::rgb24, 3},
        {visual(16, 0xf800, 0x07e0, 0x001f), Packed::rgb565le, 2},
        {visual(16, 0xf800, 0x07e0, 0x001f, true), Packed::rgb565be, 2},
        {visual(16, 0x001f, 0x07e0, 0xf800), Packed::bgr565le, 2},
        {visual(16, 0x7c00, 0x03e0, 0x001f), Packed::rgb555le, 2},
        {visual(16, 0x001f, 0x03e0, 0x7c00, true), Packed::bgr555be, 2},
        // Supported, but only pixel by pixel: 10 bits a channel, 4-4-4.
        {visual(32, 0x3ff00000, 0x000ffc00, 0x000003ff), Packed::none, 4},
        {visual(16, 0x0f00, 0x00f0, 0x000f), Packed::none, 2},
    };
    for (const Case& c : cases) {
        const PixelLayout layout = video::pixel_layout(c.format);
        EXPECT_TRUE(layout.supported) << c.format.red_mask;
        EXPECT_EQ(layout.packed, c.packed)
            << std::hex << c.format.red_mask << " " << c.format.msb_first;
        EXPECT_EQ(layout.bytes, c.bytes);
    }
}

TEST(VideoPixels, VisualsWithoutChannelsInTheValueAreRefused) {
    VisualFormat palette = visual(8, 0, 0, 0);
    palette.true_colour = false;
    VisualFormat listed = visual(32, 0xff0000, 0x00ff00, 0x0000ff);
    listed.true_colour = false;  // a colour map: the value is an index
    const VisualFormat refused[] = {
        palette,
        listed,
        visual(8, 0xe0, 0x1c, 0x03),           // one byte a pixel
        visual(32, 0xff0000, 0xff0000, 0xff),  // two channels in one field
        visual(32, 0xf0f000, 0x00ff00, 0xff),  // a field with a hole
        visual(16, 0x1f0000, 0x07e0, 0x1f),    // beyond the pixel
        visual(32, 0, 0x00ff00, 0xff),
    };
    for (const VisualFormat& format : refused) {
        const PixelLayout layout = video::pixel_layout(format);
        EXPECT_FALSE(layout.supported) << std::hex << format.red_mask;
        // Nothing is written with it, into an image of any depth.
        for (const int bytes : {1, 2, 3, 4})
            EXPECT_FALSE(video::fits(layout, bytes, 64 * bytes, 16)) << bytes;
    }
}

TEST(VideoPixels, AnImageTakesOnlyPixelsOfItsOwnSizeInRowsThatHoldThem) {
    const PixelLayout four = video::pixel_layout(visual(32, 0xff0000, 0x00ff00, 0x0000ff));
    const PixelLayout two = video::pixel_layout(visual(16, 0xf800, 0x07e0, 0x001f));
    const struct {
        const PixelLayout& layout;
        int bytes, pitch, width;
        bool fits;
    } cases[] = {
        {four, 4, 64, 16, true},
        {four, 4, 128, 16, true},  // padded rows
        {four, 4, 63, 16, false},  // a row too short
        {four, 1, 16, 16, false},  // an 8-bit image: a quarter of the room
        {four, 2, 64, 16, false},
        {two, 2, 32, 16, true},
        {two, 4, 64, 16, false},  // the image's pixels are wider than the layout's
        {two, 2, 31, 16, false},
        {four, 4, 0, 0, true},
        {four, 4, 64, -1, false},
        {four, 4, 0x7fffffff, 0x40000000, false},  // no overflow in the row's length
    };
    for (const auto& c : cases)
        EXPECT_EQ(video::fits(c.layout, c.bytes, c.pitch, c.width), c.fits)
            << c.layout.bytes << " into " << c.bytes << ", " << c.pitch << " for " << c.width;
}

TEST(VideoPixels, ThePhotoLayoutIsRgbaInMemoryOrder) {
    const PixelLayout layout = video::photo_layout();
    EXPECT_TRUE(layout.supported);
    EXPECT_EQ(layout.packed, Packed::rgbx);
    EXPECT_EQ(layout.bytes, 4);
    const std::uint8_t orange[] = {255, 128, 0, 255};
    std::uint8_t pixel[4] = {0x55, 0x55, 0x55, 0x55};
    video::from_rgba(layout, orange, {1, 1}, pixel, 4);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 128);
    EXPECT_EQ(pixel[2], 0);
}

TEST(VideoPixels, ConversionsKeepTheColoursInEveryLayoutAndPitch) {
    // Red, green, blue, white, black, a grey and an orange, in rows wider than the picture.
    const std::uint8_t rgba[] = {255, 0,   0,   255, 0,   255, 0,  255, 0,   0,   255,
                                 255, 255, 255, 255, 255, 0,   0,  0,   255, 128, 128,
                                 128, 255, 255, 128, 0,   255, 10, 20,  30,  255};
    const video::Size size{4, 2};
    const VisualFormat formats[] = {
        visual(32, 0xff0000, 0x00ff00, 0x0000ff),
        visual(32, 0xff0000, 0x00ff00, 0x0000ff, true),
        visual(24, 0x0000ff, 0x00ff00, 0xff0000, true),
        // Each byte-per-channel order that is read back by moving bytes: rgbx, xbgr, bgr, rgb.
        visual(32, 0x0000ff, 0x00ff00, 0xff0000),
        visual(32, 0x0000ff, 0x00ff00, 0xff0000, true),
        visual(24, 0xff0000, 0x00ff00, 0x0000ff),
        visual(24, 0x0000ff, 0x00ff00, 0xff0000),
        visual(16, 0xf800, 0x07e0, 0x001f),
        visual(16, 0x001f, 0x03e0, 0x7c00, true),
        visual(32, 0x3ff00000, 0x000ffc00, 0x000003ff),
    };
    for (const VisualFormat& format : formats) {
        const PixelLayout layout = video::pixel_layout(format);
        const int pitch = size.width * layout.bytes + 7;
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(pitch) * size.height, 0xaa);
        video::from_rgba(layout, rgba, size, pixels.data(), pitch);
        EXPECT_EQ(pixels[size.width * layout.bytes], 0xaa) << "past the row";
        std::vector<std::uint8_t> back(sizeof rgba, 0);
        video::to_rgba(layout, pixels.data(), pitch, size, back.data());
        // 5 bits a channel keep 3 of 8 bits' worth of error at most.
        const int error = format.bits_per_pixel == 16 ? 4 : 0;
        for (std::size_t i = 0; i < sizeof rgba; ++i)
            EXPECT_NEAR(back[i], rgba[i], error)
                << "byte " << i << " of " << std::hex << format.red_mask;
    }
}

TEST(VideoPixels, BytesInMemoryAreWhatThePackedNamesSay) {
    const std::uint8_t red_pixel[] = {255, 0, 0, 255};
    const struct {
        VisualFormat format;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {visual(32, 0xff0000, 0x00ff00, 0x0000ff), {0, 0, 255, 0}},        // bgrx
        {visual(32, 0xff0000, 0x00ff00, 0x0000ff, true), {0, 255, 0, 0}},  // xrgb
        {visual(24, 0xff0000, 0x00ff00, 0x0000ff), {0, 0, 255}},           // bgr24
        {visual(16, 0xf800, 0x07e0, 0x001f), {0x00, 0xf8}},                // rgb565le
        {visual(16, 0xf800, 0x07e0, 0x001f, true), {0xf8, 0x00}},          // rgb565be
    };
    for (const auto& c : cases) {
        const PixelLayout layout = video::pixel_layout(c.format);
        std::vector<std::uint8_t> pixel(c.bytes.size(), 0x55);
        video::from_rgba(layout, red_pixel, {1, 1}, pixel.data(), layout.bytes);
        EXPECT_EQ(pixel, c.bytes) << static_cast<int>(layout.packed);
    }
}
