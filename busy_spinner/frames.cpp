/*
 * Computes the numbers of a frame without touching Tk: the next angle, the timer's wait and the
 * bar rectangles.
 */
#include "frames.hpp"

namespace busy_spinner {

long next_angle(long angle) {
    const long next = (angle + kAngleStep) % kFullTurn;
    // The C++ remainder keeps the dividend's sign: -10 steps to -5, which becomes 355.
    return next < 0 ? next + kFullTurn : next;
}

long long shortest_delay(long long delay) {
    return delay < kShortestDelay ? kShortestDelay : delay;
}

std::array<Box, kBarCount> bar_boxes(long width, long height) {
    const double total = 3 * kBlockWidth + 2 * kSpaceBetweenBlocks;
    // On a 100-wide canvas: total 40, bars starting at 30, 45 and 60.
    const double start_x = (static_cast<double>(width) - total) / 2.0;
    std::array<Box, kBarCount> boxes{};
    for (int i = 0; i < kBarCount; ++i) {
        const double x0 = start_x + i * (kBlockWidth + kSpaceBetweenBlocks);
        const double y0 = static_cast<double>(height) / 2.0 - kBlockHeights[i] / 2.0;
        boxes[i] = {x0, y0, x0 + kBlockWidth, y0 + kBlockHeights[i]};
    }
    return boxes;
}

}  // namespace busy_spinner
