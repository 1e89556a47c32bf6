#include <gtest/gtest.h>

#include "image_tile/paths.hpp"

using image_tile::has_suffix;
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

TEST(HasSuffix, LooksAfterTheFirstDotOfTheLastSegment) {
    EXPECT_TRUE(has_suffix("/res/a.png"));
    EXPECT_TRUE(has_suffix("a.tar.gz"));
    EXPECT_TRUE(has_suffix("/res/.hidden"));
    EXPECT_TRUE(has_suffix("/res/.."));  // the suffix "."
    EXPECT_FALSE(has_suffix("/res.d/photo"));
    EXPECT_FALSE(has_suffix("/res/photo."));
    EXPECT_FALSE(has_suffix("/res/"));
    EXPECT_FALSE(has_suffix(""));
}
