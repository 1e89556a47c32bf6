#include <gtest/gtest.h>

#include <cmath>

#include "rail_slider/geometry.hpp"

using namespace rail_slider;

// Width 200, range 0 to 100, thumb radius 10: the thumb centre runs over [10, 190].
TEST(RailSliderGeometry, ValueToPosition) {
    EXPECT_DOUBLE_EQ(thumb_x(0.0, 0.0, 100.0, 10.0, 200.0), 10.0);
    EXPECT_EQ(thumb_x(50.0, 0.0, 100.0, 10.0, 200.0), 100.0);
    EXPECT_EQ(thumb_x(33.0, 0.0, 100.0, 10.0, 200.0), 10.0 + (33.0 / 100.0) * 180.0);
    EXPECT_EQ(thumb_x(150.0, 0.0, 100.0, 10.0, 200.0), 280.0);
    EXPECT_EQ(thumb_x(-5.0, 0.0, 100.0, 10.0, 200.0), 1.0);
}

TEST(RailSliderGeometry, ReversedRangeRunsRightToLeft) {
    EXPECT_EQ(thumb_x(100.0, 100.0, 0.0, 10.0, 200.0), 10.0);
    EXPECT_EQ(thumb_x(0.0, 100.0, 0.0, 10.0, 200.0), 190.0);
    EXPECT_EQ(value_at(190.0, 100.0, 0.0, 10.0, 200.0), 0.0);
}

TEST(RailSliderGeometry, PositionToValue) {
    EXPECT_EQ(value_at(10.0, 0.0, 100.0, 10.0, 200.0), 0.0);
    EXPECT_EQ(value_at(100.0, 0.0, 100.0, 10.0, 200.0), 50.0);
    EXPECT_EQ(value_at(190.0, 0.0, 100.0, 10.0, 200.0), 100.0);
    // The quotient first, then the product, then the sum, as Python evaluates it.
    EXPECT_EQ(value_at(69.4, 0.0, 100.0, 10.0, 200.0), 0.0 + ((69.4 - 10.0) / 180.0) * 100.0);
}

TEST(RailSliderGeometry, ClampUpperLimitFirstThenLower) {
    EXPECT_EQ(clamp_x(5.0, 10.0, 200.0), 10.0);
    EXPECT_EQ(clamp_x(195.0, 10.0, 200.0), 190.0);
    EXPECT_EQ(clamp_x(100.0, 10.0, 200.0), 100.0);
    // Narrower than two radii: the limits cross and the lower one wins.
    EXPECT_EQ(clamp_x(3.0, 10.0, 15.0), 10.0);
    EXPECT_EQ(clamp_x(50.0, 10.0, 15.0), 10.0);
}

TEST(RailSliderGeometry, MinMaxKeepPythonsTieRule) {
    // Python's min(a, b) and max(a, b) return a on a tie; -0.0 == 0.0 shows which one won.
    EXPECT_TRUE(std::signbit(min_of(-0.0, 0.0)));
    EXPECT_TRUE(std::signbit(max_of(-0.0, 0.0)));
}

TEST(RailSliderGeometry, ThumbBoxAroundHalfHeight) {
    const Box<double> box = thumb_box(100.0, 10.0, 41.0);
    EXPECT_EQ(box.x0, 90.0);
    EXPECT_EQ(box.y0, 10.5);
    EXPECT_EQ(box.x1, 110.0);
    EXPECT_EQ(box.y1, 30.5);
}
