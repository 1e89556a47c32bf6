/*
 * Checks the longest side an image tile may have: 32767 still passes, 32768 does not, and the
 * error text repeats the refused value as given.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "image_tile/tile_size.hpp"

using image_tile::too_long;
using image_tile::too_long_message;

TEST(TileSize, XCoordinatesBoundTheLength) {
    EXPECT_FALSE(too_long(0));
    EXPECT_FALSE(too_long(32767));
    EXPECT_TRUE(too_long(32768));
    EXPECT_TRUE(too_long(20'000'000));
    // Narrowed to 32 bits this value would become -1 and pass as short.
    EXPECT_TRUE(too_long(std::numeric_limits<std::int64_t>::max()));
    EXPECT_FALSE(too_long(-5));  // Qt clamps lengths below zero itself
    EXPECT_FALSE(too_long(std::numeric_limits<std::int64_t>::min()));
}

TEST(TileSize, TheMessageNamesTheBoundAndTheValue) {
    EXPECT_EQ(too_long_message("20000000"),
              "ImageTile: width and height are at most 32767, got 20000000");
}
