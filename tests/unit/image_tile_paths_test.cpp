#include <gtest/gtest.h>

#include "image_tile/paths.hpp"

using image_tile::has_suffix;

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
