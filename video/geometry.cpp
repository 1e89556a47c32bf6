/*
 * Computes picture sizes, thread counts and quarter turns, with no state kept between calls. A
 * clip's coded size and sample ratio give its aspect in display_aspect, and upright_display makes
 * the turned display size of it. shown_size and request_size then place that in an area, using fit
 * wherever the aspect must be kept. turn_pixels moves the actual pixels to match the size that
 * turned gives.
 */
#include "geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace video {

namespace {

int clamp_side(long value, int limit) {
    // The upper bound is raised to 1 because std::clamp is undefined when its bounds cross.
    return static_cast<int>(std::clamp<long>(value, 1, std::max(limit, 1)));
}

}  // namespace

Size fit(Size box, double aspect) {
    // Written as !(aspect > 0.0) so that NaN is caught as well; the box itself is then the answer,
    // each side at least 1.
    if (box.width <= 0 || box.height <= 0 || !(aspect > 0.0) || !std::isfinite(aspect))
        return {std::max(box.width, 1), std::max(box.height, 1)};
    // Two candidates, each keeping one side of the box: the larger that fits wins (the full
    // width on a tie). A fitted size is then a candidate of itself with the largest area.
    const Size by_width{box.width, clamp_side(std::lround(box.width / aspect), 1 << 30)};
    const Size by_height{clamp_side(std::lround(box.height * aspect), 1 << 30), box.height};
    // For a 640 x 480 box and 16:9 the candidates are 640 x 360 and 853 x 480, and only the first
    // fits. When the first is too tall, box.height * aspect rounds to no more than box.width, so
    // the second fits.
    const bool width_fits = by_width.height <= box.height;
    const bool height_fits = by_height.width <= box.width;
    // Both fit when the box has the aspect to within rounding: 100 x 56 at 16:9 gives 100 x 56
    // both ways.
    if (width_fits && height_fits) {
        const long width_area = static_cast<long>(by_width.width) * by_width.height;
        const long height_area = static_cast<long>(by_height.width) * by_height.height;
        return height_area > width_area ? by_height : by_width;
    }
    return width_fits ? by_width : by_height;
}

double display_aspect(Size coded, int sar_num, int sar_den) {
    if (coded.width <= 0 || coded.height <= 0) return 1.0;
    double aspect = static_cast<double>(coded.width) / coded.height;
    // For 720 x 576 with 64:45 pixels, 1.25 becomes 1.778, which is 16:9.
    if (sar_num > 0 && sar_den > 0) aspect *= static_cast<double>(sar_num) / sar_den;
    return aspect;
}

Upright upright_display(Size coded, double aspect, int rotation) {
    // 720 x 576 at 16:9 widens to 1024 x 576; turned by 90 it is 576 x 1024 and the aspect becomes
    // 0.5625.
    const Size wide{std::max(1, static_cast<int>(std::lround(coded.height * aspect))),
                    coded.height};
    Upright display;
    display.size = coded.width > 0 && coded.height > 0 ? turned(wide, rotation) : Size{};
    display.aspect = rotation % 180 ? 1.0 / aspect : aspect;
    return display;
}

Size shown_size(Size display, double aspect, const Scaling& scaling, Size inner) {
    if (!scaling.scaled) {
        if (scaling.size.width <= 0 || scaling.size.height <= 0) return display;
        return scaling.keep_aspect ? fit(scaling.size, aspect) : scaling.size;
    }
    if (inner.width <= 0 || inner.height <= 0) return display;
    return scaling.keep_aspect ? fit(inner, aspect) : inner;
}

Size request_size(Size display, double aspect, Size screen) {
    // A 1920 x 1080 screen gives a box of 1440 x 810: a 1280 x 720 clip keeps its size, a 16:9 one
    // of 1920 x 1080 comes down to the box.
    const Size box{std::max(screen.width * 3 / 4, 1), std::max(screen.height * 3 / 4, 1)};
    if (display.width <= 0 || display.height <= 0) return {1, 1};
    if (display.width <= box.width && display.height <= box.height) return display;
    return fit(box, aspect);
}

int decoding_threads(Size coded, int cores) {
    constexpr long kPixelsPerThread = 960L * 540L;
    if (coded.width <= 0 || coded.height <= 0) coded = {1920, 1080};
    const long pixels = static_cast<long>(coded.width) * coded.height;
    // Rounds up: 1280 x 720 is 1.78 shares of 518400 pixels and asks for 2 threads.
    const long wanted = (pixels + kPixelsPerThread - 1) / kPixelsPerThread;
    return static_cast<int>(std::clamp<long>(wanted, 1, std::max(cores, 1)));
}

int scaling_threads(Size size, int cores) {
    constexpr long kPixelsPerThread = 1280L * 720L / 4;
    constexpr int kMost = 4;
    if (size.width <= 0 || size.height <= 0) return 1;
    const long pixels = static_cast<long>(size.width) * size.height;
    // Rounds up in shares of 230400 pixels: 640 x 360 asks for 1 thread, 800 x 600 for 3.
    const long wanted = (pixels + kPixelsPerThread - 1) / kPixelsPerThread;
    return static_cast<int>(std::clamp<long>(wanted, 1, std::clamp(cores, 1, kMost)));
}

int opened_threads(Size coded, int cores) {
    const int playing = decoding_threads(coded, cores);
    // 1080p plays with 4 threads, so it opens with 8 on eight cores but 6 on six.
    return playing > 1 ? std::min(2 * playing, std::max(cores, 1)) : playing;
}

}  // namespace video

namespace video {

int clockwise_turn(double counter_clockwise) {
    if (!std::isfinite(counter_clockwise)) return 0;
    const long quarters = std::lround(-counter_clockwise / 90.0);
    // The remainder of a negative number is negative in C++, so 4 is added: 90 counter-clockwise
    // is -1 quarter, which becomes 3, or 270 clockwise.
    return static_cast<int>(((quarters % 4) + 4) % 4) * 90;
}

Size turned(Size size, int degrees) {
    return degrees == 90 || degrees == 270 ? Size{size.height, size.width} : size;
}

namespace {

// Reads the source in order and writes each pixel to its turned place, so `in` and `out` must not
// overlap. The pixel size is a template argument to give memcpy a constant length.
template <int Bytes>
void turn(const std::uint8_t* in, long in_pitch, long w, long h, int degrees, std::uint8_t* out,
          long out_pitch) {
    for (long y = 0; y < h; ++y) {
        for (long x = 0; x < w; ++x) {
            long tx = x, ty = y;  // where (x, y) goes
            // In a picture 3 wide and 2 high, pixel (0, 0) goes to (1, 0) at 90, to (2, 1) at 180
            // and to (0, 2) at 270.
            switch (degrees) {
                case 90:  // the left column becomes the top row, read bottom up
                    tx = h - 1 - y;
                    ty = x;
                    break;
                case 180:
                    tx = w - 1 - x;
                    ty = h - 1 - y;
                    break;
                case 270:
                    tx = y;
                    ty = w - 1 - x;
                    break;
                default:
                    break;
            }
            std::memcpy(out + ty * out_pitch + tx * Bytes, in + y * in_pitch + x * Bytes, Bytes);
        }
    }
}

}  // namespace

void turn_pixels(const std::uint8_t* in, int in_pitch, Size size, int degrees, std::uint8_t* out,
                 int out_pitch, int bytes) {
    const long w = size.width, h = size.height;
    if (w <= 0 || h <= 0) return;
    if (degrees != 90 && degrees != 180 && degrees != 270) {
        // Copies row by row because the two pitches may differ; bytes beyond the pixels are left
        // alone.
        for (long y = 0; y < h; ++y)
            std::memcpy(out + y * out_pitch, in + y * in_pitch,
                        static_cast<std::size_t>(w * bytes));
        return;
    }
    switch (bytes) {
        case 2:
            turn<2>(in, in_pitch, w, h, degrees, out, out_pitch);
            break;
        case 3:
            turn<3>(in, in_pitch, w, h, degrees, out, out_pitch);
            break;
        // Moves four bytes a pixel for any size other than 2 or 3.
        default:
            turn<4>(in, in_pitch, w, h, degrees, out, out_pitch);
            break;
    }
}

}  // namespace video
