/*
 * Checks that a path is cut at forward slashes alone and has one segment more than it has slashes.
 */
#include <gtest/gtest.h>

#include "korvane/path.hpp"

using korvane::split_path;
using Segments = std::vector<std::string_view>;

TEST(SplitPath, PlainNameIsOneSegment) {
    EXPECT_EQ(split_path("caption"), Segments{"caption"});
}

TEST(SplitPath, SplitsAtEverySlashKeepingEmptySegments) {
    // The parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(split_path("style/font/size"), (Segments{"style", "font", "size"}));
    EXPECT_EQ(split_path("a/"), (Segments{"a", ""}));
    EXPECT_EQ(split_path("/"), (Segments{"", ""}));
    EXPECT_EQ(split_path("a//b"), (Segments{"a", "", "b"}));
    EXPECT_EQ(split_path(""), Segments{""});
}

TEST(SplitPath, OnlySlashSeparates) {
    EXPECT_EQ(split_path("a\\b.c"), Segments{"a\\b.c"});
    EXPECT_EQ(split_path("é/ü"), (Segments{"é", "ü"}));
}
