#include <gtest/gtest.h>

#include "video/stream_rules.hpp"

using video::RefusedPackets;

TEST(VideoRefusedPackets, OnlyARunOfRefusalsEndsTheStreamAndATakenPacketStartsAgain) {
    RefusedPackets refused;
    for (int i = 1; i < RefusedPackets::kMost; ++i) ASSERT_FALSE(refused.given_up_after(false));
    EXPECT_FALSE(refused.given_up_after(true));  // one taken: the run starts again
    for (int i = 1; i < RefusedPackets::kMost; ++i) ASSERT_FALSE(refused.given_up_after(false));
    EXPECT_TRUE(refused.given_up_after(false));
    refused.reset();
    EXPECT_FALSE(refused.given_up_after(false));
}
