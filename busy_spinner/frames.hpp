// The spinner's frames as plain numbers: the angle step, the arcs of the ring styles and the bars
// of the bar style, and the period of its timer. The arithmetic follows the interpreter's (true
// division on doubles).
#pragma once

#include <array>

namespace busy_spinner {

// Degrees the rotation advances per tick, and the period of a full turn.
constexpr long kAngleStep = 5;
constexpr long kFullTurn = 360;

// (angle + 5) % 360 with the interpreter's modulo: the result takes the sign of 360.
long next_angle(long angle);

// The timer waits at least this long between ticks: ticks due at once, each scheduling the next,
// would keep the event loop busy for ever.
constexpr long long kShortestDelay = 1;

// The milliseconds the timer waits for a spinner of `delay`: max(delay, 1).
long long shortest_delay(long long delay);

// The fixed bounding box every ring style draws on, in canvas pixels.
struct RingBox {
    static constexpr int x0 = 10, y0 = 10, x1 = 90, y1 = 90;
};

// Arc lengths of the ring styles, and the offset of the dual ring's second arc.
constexpr int kRingExtent = 180;
constexpr int kDualRingExtent = 90;
constexpr int kDualRingOffset = 180;
constexpr int kCircleExtent = 359;

struct Box {
    double x0, y0, x1, y1;
};

// The bar style's constants: three bars 10 wide, 5 apart, 30, 20 and 30 tall.
constexpr int kBarCount = 3;
constexpr int kBlockWidth = 10;
constexpr int kSpaceBetweenBlocks = 5;
constexpr std::array<int, kBarCount> kBlockHeights = {30, 20, 30};

// The three bars, left to right, centred on a canvas of `width` by `height` pixels.
std::array<Box, kBarCount> bar_boxes(long width, long height);

}  // namespace busy_spinner
