/*
 * Turns a visual's channel masks into a byte-level description of its pixels and converts rows
 * between that form and packed RGBA. pixel_layout vets the masks first, and only a layout that
 * passes gets a pixel size and, where the byte order or 16-bit fields are known, a packed name.
 * to_rgba tries a byte shuffle and falls back on extracting fields through the masks; from_rgba
 * goes through the masks for every pixel. Masks, channels and output bytes keep the order red,
 * green, blue throughout, so one index serves for all of them.
 */
#include "pixels.hpp"

#include <cstddef>
#include <cstring>

namespace video {

namespace {

struct Channel {
    int shift = 0;
    std::uint32_t top = 0;  // the largest value of the field
};

// The field of a contiguous mask; top 0 for an empty or broken one.
Channel channel_of(std::uint32_t mask) {
    // An empty mask must leave before the loop below, which runs until it meets a set bit.
    if (mask == 0) return {};
    int shift = 0;
    while (!((mask >> shift) & 1u)) ++shift;
    const std::uint32_t field = mask >> shift;
    // A run of ones plus one shares no bit with itself: 0x07e0 gives shift 5 and field 0x3f, and
    // 0x3f & 0x40 is 0. A field of 0x5 has a gap, and 0x5 & 0x6 leaves 0x4.
    if ((field & (field + 1)) != 0) return {};  // holes in it
    return {shift, field};
}

// Where in memory the byte of a byte-wide mask lies: the channel's byte index, or -1.
int byte_of(std::uint32_t mask, int bytes, bool msb_first) {
    for (int k = 0; k < bytes; ++k) {
        // k counts bytes from the value's low end, so the memory index runs the other way when the
        // high byte comes first: 0xff0000 in four bytes is k = 2, index 2 low byte first and index
        // 1 high byte first.
        if (mask == 0xffu << (8 * k)) return msb_first ? bytes - 1 - k : k;
    }
    return -1;
}

// Matches the masks against the layouts that have a name. Two-byte pixels are compared by mask, as
// their fields share bytes; wider ones are spelled out as a string of channel letters in memory
// order.
Packed packed_of(const PixelLayout& layout) {
    const std::uint32_t r = layout.masks[0], g = layout.masks[1], b = layout.masks[2];
    if (layout.bytes == 2) {
        const bool be = layout.msb_first;
        if (g == 0x07e0 && r == 0xf800 && b == 0x001f)
            return be ? Packed::rgb565be : Packed::rgb565le;
        if (g == 0x07e0 && b == 0xf800 && r == 0x001f)
            return be ? Packed::bgr565be : Packed::bgr565le;
        if (g == 0x03e0 && r == 0x7c00 && b == 0x001f)
            return be ? Packed::rgb555be : Packed::rgb555le;
        if (g == 0x03e0 && b == 0x7c00 && r == 0x001f)
            return be ? Packed::bgr555be : Packed::bgr555le;
        return Packed::none;
    }
    char order[5] = "xxxx";
    // Cuts the string to the pixel's size, so that bytes no channel claims stay 'x' and a
    // three-byte pixel has three letters. Red 0xff0000, green 0xff00 and blue 0xff, low byte first
    // in four bytes, spell "bgrx".
    order[layout.bytes] = '\0';
    const char names[3] = {'r', 'g', 'b'};
    for (int c = 0; c < 3; ++c) {
        const int at = byte_of(layout.masks[c], layout.bytes, layout.msb_first);
        if (at < 0) return Packed::none;
        order[at] = names[c];
    }
    const struct {
        const char* order;
        Packed packed;
    } known[] = {{"bgrx", Packed::bgrx}, {"rgbx", Packed::rgbx}, {"xrgb", Packed::xrgb},
                 {"xbgr", Packed::xbgr}, {"rgb", Packed::rgb24}, {"bgr", Packed::bgr24}};
    for (const auto& entry : known) {
        bool same = true;
        // The comparison includes the terminator, so "rgb" does not match "rgbx". Once a letter
        // differs, `same` stops further reads, which keeps a four-byte pixel from reading past the
        // end of a three-letter name.
        for (int i = 0; i <= layout.bytes; ++i) same = same && entry.order[i] == order[i];
        if (same) return entry.packed;
    }
    return Packed::none;
}

std::uint32_t read_value(const std::uint8_t* p, int bytes, bool msb_first) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        // The weight is the byte's significance: with the high byte first, byte 0 of a two-byte
        // pixel is shifted by 8.
        const int weight = msb_first ? bytes - 1 - i : i;
        value |= static_cast<std::uint32_t>(p[i]) << (8 * weight);
    }
    return value;
}

// The inverse of read_value; bits above the pixel's bytes are dropped.
void write_value(std::uint8_t* p, int bytes, bool msb_first, std::uint32_t value) {
    for (int i = 0; i < bytes; ++i) {
        const int weight = msb_first ? bytes - 1 - i : i;
        p[i] = static_cast<std::uint8_t>(value >> (8 * weight));
    }
}

}  // namespace

// Every early return hands back a layout with `supported` false and `bytes` 0, though its masks
// and byte order are already filled in.
PixelLayout pixel_layout(const VisualFormat& format) {
    PixelLayout layout;
    layout.msb_first = format.msb_first;
    layout.masks[0] = format.red_mask;
    layout.masks[1] = format.green_mask;
    layout.masks[2] = format.blue_mask;
    const int bits = format.bits_per_pixel;
    if (!format.true_colour || (bits != 16 && bits != 24 && bits != 32)) return layout;
    // Computed in 64 bits because a shift by 32 would be undefined in a 32-bit type; for 16 bits
    // it is 0xffff.
    const std::uint64_t room = (std::uint64_t{1} << bits) - 1;
    std::uint32_t seen = 0;
    for (const std::uint32_t mask : layout.masks) {
        // Each mask must be one unbroken run, lie within the pixel and share no bit with the masks
        // before it.
        if (channel_of(mask).top == 0 || mask > room || (mask & seen)) return layout;
        seen |= mask;
    }
    layout.supported = true;
    layout.bytes = bits / 8;
    // Comes after `bytes` is set, which packed_of chooses its branch by.
    layout.packed = packed_of(layout);
    return layout;
}

PixelLayout photo_layout() {
    // With the low byte first, red in the lowest bits lands in byte 0, so this comes out as the
    // rgbx layout.
    VisualFormat format;
    format.bits_per_pixel = 32;
    format.red_mask = 0x0000ff;
    format.green_mask = 0x00ff00;
    format.blue_mask = 0xff0000;
    format.msb_first = false;
    return pixel_layout(format);
}

// The row length is multiplied in 64 bits, so a huge width cannot overflow into a small one that
// seems to fit.
bool fits(const PixelLayout& layout, int bytes_per_pixel, int pitch, int width) {
    return layout.supported && layout.bytes == bytes_per_pixel && width >= 0 &&
           static_cast<long long>(width) * layout.bytes <= pitch;
}

namespace {

// The byte of a pixel of `layout` that holds the whole 8-bit channel `mask`, or -1.
int byte_of(const PixelLayout& layout, std::uint32_t mask) {
    for (int i = 0; i < layout.bytes; ++i) {
        const int weight = layout.msb_first ? layout.bytes - 1 - i : i;
        if (mask == 0xffu << (8 * weight)) return i;
    }
    return -1;
}

// R, G and B are the channels' byte positions in memory. Input rows are `pitch` apart, output rows
// are packed at width * 4.
template <int Bytes, int R, int G, int B>
void bytes_to_rgba(const std::uint8_t* pixels, int pitch, Size size, std::uint8_t* rgba) {
    for (int y = 0; y < size.height; ++y) {
        const std::uint8_t* in = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
        std::uint8_t* out = rgba + static_cast<std::ptrdiff_t>(y) * size.width * 4;
        if constexpr (Bytes == 4 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
            // Whole words, which the compiler turns into vector shifts and masks.
            for (int x = 0; x < size.width; ++x) {
                // On a little-endian host memory byte n is bits 8n and up of the loaded word, so a
                // byte position serves as a shift. The copy through memcpy asks no alignment of
                // the rows.
                std::uint32_t value;
                std::memcpy(&value, in + 4 * x, 4);
                // For BGRX bytes 10 20 30 in hex, the red shift of 16 brings 30 to the lowest
                // byte, which is stored first; the constant fills the last byte with opaque alpha.
                const std::uint32_t moved = ((value >> (8 * R)) & 0xff) |
                                            (((value >> (8 * G)) & 0xff) << 8) |
                                            (((value >> (8 * B)) & 0xff) << 16) | 0xff000000u;
                std::memcpy(out + 4 * x, &moved, 4);
            }
        } else {
            for (int x = 0; x < size.width; ++x, in += Bytes, out += 4) {
                out[0] = in[R];
                out[1] = in[G];
                out[2] = in[B];
                out[3] = 255;
            }
        }
    }
}

// Where each channel is a byte of its own (the 24- and 32-bit layouts of true colour
// displays): the bytes moved in place, without reading the pixels' values. False otherwise.
bool shuffle_to_rgba(const PixelLayout& layout, const std::uint8_t* pixels, int pitch, Size size,
                     std::uint8_t* rgba) {
    if (layout.bytes != 3 && layout.bytes != 4) return false;
    const int r = byte_of(layout, layout.masks[0]);
    const int g = byte_of(layout, layout.masks[1]);
    const int b = byte_of(layout, layout.masks[2]);
    if (r < 0 || g < 0 || b < 0) return false;
    // One decimal digit per position: red 2, green 1, blue 0 make 210, while red 0, green 1, blue
    // 2 make 12, its leading zero gone.
    const int order = r * 100 + g * 10 + b;
    if (layout.bytes == 4 && order == 210) {  // BGRX
        bytes_to_rgba<4, 2, 1, 0>(pixels, pitch, size, rgba);
    } else if (layout.bytes == 4 && order == 12) {  // RGBX
        bytes_to_rgba<4, 0, 1, 2>(pixels, pitch, size, rgba);
    } else if (layout.bytes == 4 && order == 123) {  // XRGB
        bytes_to_rgba<4, 1, 2, 3>(pixels, pitch, size, rgba);
    } else if (layout.bytes == 4 && order == 321) {  // XBGR
        bytes_to_rgba<4, 3, 2, 1>(pixels, pitch, size, rgba);
    } else if (layout.bytes == 3 && order == 210) {  // BGR
        bytes_to_rgba<3, 2, 1, 0>(pixels, pitch, size, rgba);
    } else if (layout.bytes == 3 && order == 12) {  // RGB
        bytes_to_rgba<3, 0, 1, 2>(pixels, pitch, size, rgba);
    } else {
        // Byte-wide channels in some other order are left to the caller's conversion by fields.
        return false;
    }
    return true;
}

}  // namespace

void to_rgba(const PixelLayout& layout, const std::uint8_t* pixels, int pitch, Size size,
             std::uint8_t* rgba) {
    if (shuffle_to_rgba(layout, pixels, pitch, size, rgba)) return;
    Channel channels[3];
    for (int c = 0; c < 3; ++c) channels[c] = channel_of(layout.masks[c]);
    for (int y = 0; y < size.height; ++y) {
        const std::uint8_t* in = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
        std::uint8_t* out = rgba + static_cast<std::ptrdiff_t>(y) * size.width * 4;
        for (int x = 0; x < size.width; ++x, in += layout.bytes, out += 4) {
            const std::uint32_t value = read_value(in, layout.bytes, layout.msb_first);
            for (int c = 0; c < 3; ++c) {
                const Channel& ch = channels[c];
                // A field without values gives black for its channel and keeps the division below
                // from dividing by zero.
                if (ch.top == 0) {
                    out[c] = 0;
                    continue;
                }
                const std::uint32_t field = (value >> ch.shift) & ch.top;
                // Half of `top` is added to round to the nearest: a 5-bit 16 becomes (4080 + 15) /
                // 31 = 132, and 31 becomes 255.
                out[c] = static_cast<std::uint8_t>((field * 255 + ch.top / 2) / ch.top);
            }
            out[3] = 255;
        }
    }
}

// The source's alpha is ignored, and pixel bits outside the three masks are written as zero.
void from_rgba(const PixelLayout& layout, const std::uint8_t* rgba, Size size, std::uint8_t* pixels,
               int pitch) {
    Channel channels[3];
    for (int c = 0; c < 3; ++c) channels[c] = channel_of(layout.masks[c]);
    for (int y = 0; y < size.height; ++y) {
        const std::uint8_t* in = rgba + static_cast<std::ptrdiff_t>(y) * size.width * 4;
        std::uint8_t* out = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
        for (int x = 0; x < size.width; ++x, in += 4, out += layout.bytes) {
            std::uint32_t value = 0;
            for (int c = 0; c < 3; ++c) {
                const Channel& ch = channels[c];
                // The rounded inverse of the scaling in to_rgba: 132 with top 31 gives (4092 +
                // 127) / 255 = 16 again.
                value |= ((in[c] * ch.top + 127) / 255) << ch.shift;
            }
            write_value(out, layout.bytes, layout.msb_first, value);
        }
    }
}

}  // namespace video
