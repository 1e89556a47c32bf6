#include "geometry.hpp"

#include <algorithm>
#include <cmath>

namespace video {

namespace {

int clamp_side(long value, int limit) {
    return static_cast<int>(std::clamp<long>(value, 1, std::max(limit, 1)));
}

}  // namespace

Size fit(Size box, double aspect) {
    if (box.width <= 0 || box.height <= 0 || !(aspect > 0.0) || !std::isfinite(aspect))
        return {std::max(box.width, 1), std::max(box.height, 1)};
    // Two candidates, each keeping one side of the box: the larger that fits wins (the full
    // width on a tie). A fitted size is then a candidate of itself with the largest area.
    const Size by_width{box.width, clamp_side(std::lround(box.width / aspect), 1 << 30)};
    const Size by_height{clamp_side(std::lround(box.height * aspect), 1 << 30), box.height};
    const bool width_fits = by_width.height <= box.height;
    const bool height_fits = by_height.width <= box.width;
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
    if (sar_num > 0 && sar_den > 0) aspect *= static_cast<double>(sar_num) / sar_den;
    return aspect;
}

Size display_size(Size coded, double aspect, bool scaled, Size inner) {
    if (!scaled || inner.width <= 0 || inner.height <= 0) return coded;
    return fit(inner, aspect);
}

int decoding_threads(Size coded, int cores) {
    constexpr long kPixelsPerThread = 960L * 540L;
    if (coded.width <= 0 || coded.height <= 0) coded = {1920, 1080};
    const long pixels = static_cast<long>(coded.width) * coded.height;
    const long wanted = (pixels + kPixelsPerThread - 1) / kPixelsPerThread;
    return static_cast<int>(std::clamp<long>(wanted, 1, std::max(cores, 1)));
}

}  // namespace video
