#include <gtest/gtest.h>

#include "image_tile/paths.hpp"

using image_tile::join_path;

TEST(JoinPath, InsertsOneSeparatorUnlessTheDirectoryEndsWithOne) {
    EXPECT_EQ(join_path("/res", "a.png"), "/res/a.png");
    EXPECT_EQ(join_path("/res/", "a.png"), "/res/a.png");
    EXPECT_EQ(join_path("res//", "sub/a.png"), "res//sub/a.png");
}

TEST(JoinPath, AnAbsoluteNameReplacesTheDirectory) {
    EXPECT_EQ(join_path("/res", "/tmp/a.png"), "/tmp/a.png");
    EXPECT_EQ(join_path("/res", "//a"), "//a");
}

TEST(JoinPath, EmptyParts) {
    EXPECT_EQ(join_path("/res", ""), "/res/");
    EXPECT_EQ(join_path("", "a.png"), "a.png");
    EXPECT_EQ(join_path("", ""), "");
    EXPECT_EQ(join_path("/", ""), "/");
}

TEST(JoinPath, OnlySlashSeparates) {
    EXPECT_EQ(join_path("C:\\res", "a.png"), "C:\\res/a.png");
    EXPECT_EQ(join_path("/rés", "ü.png"), "/rés/ü.png");
}
