// The track bar's geometry: value to thumb position and back, and the thumb's clamping.
//
// Written once over the number type: the widget computes with the interpreter's own numbers
// (korvane::Number: Python's results and errors, ZeroDivisionError included), the unit tests
// with plain doubles, in the same order of operations.
#pragma once

namespace rail_slider {

// Python's min(a, b) and max(a, b): the first argument wins ties.
template <typename N>
N min_of(const N& a, const N& b) {
    return b < a ? b : a;
}
template <typename N>
N max_of(const N& a, const N& b) {
    return b > a ? b : a;
}

// Thumb centre for a value: r + ((value - minimum) / (maximum - minimum)) * (w - 2 r).
template <typename N>
N thumb_x(const N& value, const N& minimum, const N& maximum, const N& radius, const N& width) {
    return radius + ((value - minimum) / (maximum - minimum)) * (width - N(2) * radius);
}

// Value for a thumb centre: minimum + ((x - r) / (w - 2 r)) * (maximum - minimum).
template <typename N>
N value_at(const N& x, const N& minimum, const N& maximum, const N& radius, const N& width) {
    return minimum + ((x - radius) / (width - N(2) * radius)) * (maximum - minimum);
}

// x limited from above to w - r, then from below to r: the lower limit wins when they cross.
template <typename N>
N clamp_x(const N& x, const N& radius, const N& width) {
    return max_of(radius, min_of(width - radius, x));
}

template <typename N>
struct Box {
    N x0, y0, x1, y1;
};

// Bounding box of the thumb circle centred at (x, h / 2).
template <typename N>
Box<N> thumb_box(const N& x, const N& radius, const N& height) {
    return {x - radius, height / N(2) - radius, x + radius, height / N(2) + radius};
}

}  // namespace rail_slider
