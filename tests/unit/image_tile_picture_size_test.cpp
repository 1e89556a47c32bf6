/*
 * Checks the size arithmetic around reading a picture: whether it is too large, at what size to
 * decode it, and whether a grown tile calls for another read. The functions take plain sizes and
 * numbers, so no picture is opened.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "image_tile/picture_size.hpp"

using image_tile::decode_size;
using image_tile::device_pixels;
using image_tile::kMaxPicturePixels;
using image_tile::Size;
using image_tile::too_many_pixels;
using image_tile::worth_reading_again;

TEST(PictureSize, RefusesOnlyAboveTheLimitWithoutOverflow) {
    EXPECT_FALSE(too_many_pixels({10000, 10000}));  // exactly the limit
    EXPECT_TRUE(too_many_pixels({10001, 10000}));
    EXPECT_TRUE(too_many_pixels({20000, 20000}));
    // The product is about 4.6e18, far beyond int but within a 64-bit integer.
    EXPECT_TRUE(
        too_many_pixels({std::numeric_limits<int>::max(), std::numeric_limits<int>::max()}));
    EXPECT_TRUE(too_many_pixels({static_cast<int>(kMaxPicturePixels) + 1, 1}));
    // A size the reader does not know is left to the reader.
    EXPECT_FALSE(too_many_pixels({-1, -1}));
    EXPECT_FALSE(too_many_pixels({0, std::numeric_limits<int>::max()}));
}

TEST(PictureSize, DecodesNoLargerThanShownPerAxisAndAtLeastOnePixel) {
    EXPECT_EQ(decode_size({6000, 4000}, {100, 50}), (Size{100, 50}));
    EXPECT_EQ(decode_size({40, 30}, {100, 50}), (Size{40, 30}));
    // Each axis takes its own minimum, 60 of 1600 and 1200 of 1500, so the proportions may change.
    EXPECT_EQ(decode_size({1600, 1200}, {60, 1500}), (Size{60, 1200}));
    EXPECT_EQ(decode_size({1600, 1200}, {0, 0}), (Size{1, 1}));
}

TEST(PictureSize, DevicePixelsRoundUpAndStayPositive) {
    EXPECT_EQ(device_pixels(100, 1.0), 100);
    // 101 * 1.5 = 151.5, rounded up.
    EXPECT_EQ(device_pixels(101, 1.5), 152);
    EXPECT_EQ(device_pixels(100, 2.0), 200);
    EXPECT_EQ(device_pixels(0, 2.0), 1);
    // A scale of zero or NaN counts as 1.
    EXPECT_EQ(device_pixels(100, 0.0), 100);
    EXPECT_EQ(device_pixels(100, std::nan("")), 100);
    // Three times the largest int is held at that limit.
    EXPECT_EQ(device_pixels(std::numeric_limits<int>::max(), 3.0), std::numeric_limits<int>::max());
}

TEST(PictureSize, ReadsAgainOnlyWhenTheTileGrowsPastWhatWasDecoded) {
    const Size own{1600, 1200}, decoded{100, 50};
    EXPECT_FALSE(worth_reading_again(own, decoded, {100, 50}));
    EXPECT_FALSE(worth_reading_again(own, decoded, {80, 20}));  // shrinking keeps the detail
    EXPECT_TRUE(worth_reading_again(own, decoded, {300, 50}));
    EXPECT_TRUE(worth_reading_again(own, decoded, {100, 51}));
    // Beyond the picture's own size there is nothing more to read.
    EXPECT_FALSE(worth_reading_again({40, 30}, {40, 30}, {900, 900}));
    // The width is already at the picture's full 1600, but the height can still grow from 50 to
    // 60.
    EXPECT_TRUE(worth_reading_again(own, {1600, 50}, {3000, 60}));
    // Width 3000 is capped at 1600 and the height is unchanged, so another read would gain
    // nothing.
    EXPECT_FALSE(worth_reading_again(own, {1600, 50}, {3000, 50}));
}
