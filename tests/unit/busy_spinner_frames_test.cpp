/*
 * Checks the arithmetic behind the spinner's animation: the angle step, the timer delay and the
 * boxes of the bars. The functions are called with plain numbers, so no window is needed. Exact
 * comparison of coordinates is sound because whole and half pixels have exact binary values.
 */
#include <gtest/gtest.h>

#include <limits>

#include "busy_spinner/frames.hpp"

using namespace busy_spinner;

TEST(BusySpinnerFrames, AngleStepsByFiveAndWrapsBeforeAFullTurn) {
    EXPECT_EQ(next_angle(0), 5);
    EXPECT_EQ(next_angle(350), 355);
    EXPECT_EQ(next_angle(355), 0);
    // 72 steps of 5 make 360, so the loop ends where it began, and 360 itself must not appear on
    // the way.
    long angle = 0;
    for (int i = 0; i < 72; ++i) {
        angle = next_angle(angle);
        EXPECT_LT(angle, 360);
    }
    EXPECT_EQ(angle, 0);
}

TEST(BusySpinnerFrames, AngleOffTheGridFollowsTheInterpretersModulo) {
    EXPECT_EQ(next_angle(357), 2);
    EXPECT_EQ(next_angle(720), 5);
    // In C++ the remainder keeps the sign, -15 % 360 == -15, so a bare % would fail here.
    EXPECT_EQ(next_angle(-20), 345);  // -15 % 360 == 345
    EXPECT_EQ(next_angle(-5), 0);
}

TEST(BusySpinnerFrames, TimerWaitsAtLeastOneMillisecondAndOtherwiseTheDelay) {
    EXPECT_EQ(shortest_delay(100), 100);
    EXPECT_EQ(shortest_delay(1), 1);
    EXPECT_EQ(shortest_delay(0), 1);
    EXPECT_EQ(shortest_delay(-5), 1);
    EXPECT_EQ(shortest_delay(std::numeric_limits<long long>::min()), 1);
    EXPECT_EQ(shortest_delay(std::numeric_limits<long long>::max()),
              std::numeric_limits<long long>::max());
}

TEST(BusySpinnerFrames, BarsCentredOnAHundredPixelSquare) {
    const auto bars = bar_boxes(100, 100);
    // The centre is (50, 50). Three bars 10 wide with gaps of 5 span x 30 to 70; the outer ones
    // are 30 tall, the middle one 20.
    const Box expected[] = {{30, 35, 40, 65}, {45, 40, 55, 60}, {60, 35, 70, 65}};
    for (int i = 0; i < kBarCount; ++i) {
        EXPECT_EQ(bars[i].x0, expected[i].x0) << i;
        EXPECT_EQ(bars[i].y0, expected[i].y0) << i;
        EXPECT_EQ(bars[i].x1, expected[i].x1) << i;
        EXPECT_EQ(bars[i].y1, expected[i].y1) << i;
    }
}

TEST(BusySpinnerFrames, BarsOnAnUnmappedOnePixelCanvasKeepTheHalfPixels) {
    const auto bars = bar_boxes(1, 1);
    // The centre is 0.5, and 0.5 - 20 = -19.5; halving in integers would give -20.
    EXPECT_EQ(bars[0].x0, -19.5);
    EXPECT_EQ(bars[0].y0, -14.5);
    EXPECT_EQ(bars[1].x0, -4.5);
    EXPECT_EQ(bars[1].y0, -9.5);
    EXPECT_EQ(bars[2].x1, 20.5);
    EXPECT_EQ(bars[2].y1, 15.5);
}

TEST(BusySpinnerFrames, BarsSpanFortyPixelsAndShareTheVerticalCentre) {
    for (long width : {0L, 41L, 333L}) {
        for (long height : {0L, 7L, 60L}) {
            const auto bars = bar_boxes(width, height);
            EXPECT_EQ(bars[2].x1 - bars[0].x0, 40.0);
            for (int i = 0; i < kBarCount; ++i) {
                EXPECT_EQ(bars[i].x1 - bars[i].x0, kBlockWidth);
                EXPECT_EQ((bars[i].y0 + bars[i].y1) / 2, height / 2.0);
            }
        }
    }
}
