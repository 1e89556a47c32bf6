/*
 * Pins two limits for damaged streams: how many refused packets in a row end one, and how late an
 * end time may be.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "video/stream_rules.hpp"

using video::RefusedPackets;

TEST(VideoRefusedPackets, OnlyARunOfRefusalsEndsTheStreamAndATakenPacketStartsAgain) {
    RefusedPackets refused;
    // Stops at kMost - 1 refusals, one short of the limit.
    for (int i = 1; i < RefusedPackets::kMost; ++i) ASSERT_FALSE(refused.given_up_after(false));
    EXPECT_FALSE(refused.given_up_after(true));  // one taken: the run starts again
    for (int i = 1; i < RefusedPackets::kMost; ++i) ASSERT_FALSE(refused.given_up_after(false));
    EXPECT_TRUE(refused.given_up_after(false));
    refused.reset();
    EXPECT_FALSE(refused.given_up_after(false));
}

TEST(VideoPlausibleEnd, ASecondPastTheKnownLengthAtMostAndOnlyFiniteTimes) {
    struct Case {
        double end;
        std::optional<double> known;
        bool plausible;
    };
    // With a known length of 3.0, an end of exactly 4.0 still passes; with none, even 1e9 does.
    const Case cases[] = {
        {2.0, 3.0, true},          {4.0, 3.0, true},       {4.01, 3.0, false},
        {1e9, std::nullopt, true}, {INFINITY, 3.0, false}, {NAN, std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(video::plausible_end(c.end, c.known), c.plausible) << c.end;
}
