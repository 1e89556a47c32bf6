#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "video/schedule.hpp"

using video::Action;
using video::decide;
using video::earlier_margin;
using video::frame_index;
using video::PlaybackClock;

TEST(VideoSchedule, ClockRunsHoldsAndResumes) {
    PlaybackClock clock;
    EXPECT_FALSE(clock.running());
    EXPECT_EQ(clock.position(100.0), 0.0);
    clock.start(100.0);
    EXPECT_DOUBLE_EQ(clock.due(0.5), 100.5);
    EXPECT_DOUBLE_EQ(clock.position(101.25), 1.25);
    clock.stop(101.25);
    EXPECT_DOUBLE_EQ(clock.position(500.0), 1.25);  // paused: the position holds
    clock.start(200.0);
    EXPECT_DOUBLE_EQ(clock.due(1.25), 200.0);
    EXPECT_DOUBLE_EQ(clock.due(2.0), 200.75);
    clock.start(300.0);  // already running: no jump
    EXPECT_DOUBLE_EQ(clock.due(2.0), 200.75);
    clock.stop(201.0);
    clock.reset();
    clock.start(50.0);
    EXPECT_DOUBLE_EQ(clock.due(0.0), 50.0);
}

struct Case {
    double now, head;
    std::optional<double> next;
    Action action;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << "now " << c.now << ", head " << c.head << ", next "
         << (c.next ? std::to_string(*c.next) : "none");
}

class VideoDecide : public testing::TestWithParam<Case> {};

TEST_P(VideoDecide, Decides) {
    const Case& c = GetParam();
    EXPECT_EQ(decide(c.now, c.head, c.next).action, c.action);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VideoDecide,
    testing::Values(Case{10.0, 10.5, std::nullopt, Action::wait},        // early: wait
                    Case{10.0, 10.0005, std::nullopt, Action::present},  // within a millisecond
                    Case{10.0, 9.0, std::nullopt, Action::present},      // late, nothing newer
                    Case{10.0, 9.9, 10.2, Action::present},              // late, successor not due
                    Case{10.0, 9.9, 9.95, Action::drop},                 // the successor is due too
                    Case{10.0, 9.9, 10.0, Action::drop}, Case{10.0, 10.5, 9.0, Action::wait}));

TEST(VideoSchedule, WaitIsTheTimeToTheHead) {
    EXPECT_DOUBLE_EQ(decide(10.0, 10.25, std::nullopt).wait, 0.25);
}

TEST(VideoSchedule, TooLateOnceTheFrameSlotIsOver) {
    EXPECT_FALSE(video::too_late(10.0, 10.0, 1.0 / 30));
    EXPECT_FALSE(video::too_late(10.02, 10.0, 1.0 / 30));
    EXPECT_TRUE(video::too_late(10.04, 10.0, 1.0 / 30));
    EXPECT_FALSE(video::too_late(9.0, 10.0, 1.0 / 30));  // early is never late
}

TEST(VideoSchedule, LateFramesAreConvertedWhenNothingWasQueuedForAWhile) {
    const double interval = 1.0 / 60;
    EXPECT_TRUE(video::worth_converting(10.0, 10.0, interval, 9.99));
    EXPECT_FALSE(video::worth_converting(10.0, 9.9, interval, 9.99));
    EXPECT_TRUE(video::worth_converting(10.0, 9.9, interval, 9.8));  // starving: show it
}

TEST(VideoSchedule, TimerDelays) {
    EXPECT_EQ(video::timer_delay_ms(0.0), 1);
    EXPECT_EQ(video::timer_delay_ms(-1.0), 1);
    EXPECT_EQ(video::timer_delay_ms(0.0333), 33);
    EXPECT_EQ(video::timer_delay_ms(0.0336), 34);
    EXPECT_EQ(video::timer_delay_ms(1e12), 1000000000);
}

TEST(VideoSchedule, TheEndComesOneFrameAfterTheLastFrame) {
    EXPECT_DOUBLE_EQ(video::end_of_stream(1.9, 0.1), 2.0);
    EXPECT_DOUBLE_EQ(video::end_of_stream(0.0, 1.0), 1.0);  // a single frame shows its time
    EXPECT_DOUBLE_EQ(video::end_of_stream(3.0, -1.0), 3.0);
}

TEST(VideoSchedule, SoundThatOutlastsThePicturesEndsThePassTheLastPictureHeld) {
    struct Case {
        double sound_end;
        double position;
        bool hold;
    };
    const Case cases[] = {
        {0.0, 2.0, false},          // no sound
        {1.5, 2.0, false},          // shorter than the pictures
        {2.0, 2.0, false},          // as long
        {2.0 + 1e-12, 2.0, false},  // as long but for the rounding
        {3.25, 3.25, true},         // longer: played on under the last picture
    };
    for (const Case& c : cases) {
        const video::PassEnd end = video::pass_end(1.9, 0.1, c.sound_end);
        EXPECT_NEAR(end.position, c.position, 1e-9) << c.sound_end;
        EXPECT_EQ(end.hold, c.hold) << c.sound_end;
    }
}

TEST(VideoSchedule, MovingTheClockRunningOrHeld) {
    PlaybackClock clock;
    clock.move(2.0, 10.0);  // held: the position it resumes from
    EXPECT_DOUBLE_EQ(clock.position(99.0), 2.0);
    clock.start(20.0);
    clock.move(5.0, 21.0);  // running: 5 s is due at 21
    EXPECT_DOUBLE_EQ(clock.due(5.5), 21.5);
    EXPECT_DOUBLE_EQ(clock.position(22.0), 6.0);
}

TEST(VideoSchedule, NothingIsLateWhileTheClockStands) {
    EXPECT_FALSE(video::worth_converting(10.0, 1.0, 0.04, 9.99));
    EXPECT_TRUE(video::worth_converting(10.0, 1.0, 0.04, 9.99, false));
}

TEST(VideoSchedule, EventLimiterSendsLateNotTwice) {
    video::EventLimiter limiter(0.25);
    EXPECT_EQ(limiter.wait(5.0), 0.0);
    limiter.sent(5.0);
    EXPECT_NEAR(limiter.wait(5.1), 0.15, 1e-9);
    EXPECT_EQ(limiter.wait(5.25), 0.0);
    limiter.forget();
    EXPECT_EQ(limiter.wait(5.01), 0.0);
}

TEST(VideoSchedule, SeeksLandingLateTryEarlierUntilTheStart) {
    // A first try at the target itself, then one second before it, doubling each time.
    EXPECT_EQ(earlier_margin(5.0, 0.0), 1.0);
    EXPECT_EQ(earlier_margin(5.0, 1.0), 2.0);
    EXPECT_EQ(earlier_margin(5.0, 4.0), 8.0);
    // A try that went back to the start or past it read the source from its beginning.
    EXPECT_EQ(earlier_margin(5.0, 8.0), std::nullopt);
    EXPECT_EQ(earlier_margin(5.0, 5.0), std::nullopt);
    EXPECT_EQ(earlier_margin(0.0, 0.0), std::nullopt);
}

TEST(VideoSchedule, FrameIndexOfAFramesTimeAndOfATarget) {
    // A frame's own time, stored in a time base that rounds it (milliseconds, 29.97 fps).
    EXPECT_EQ(frame_index(0.968, 30000.0 / 1001, 2.0, true), 29);
    EXPECT_EQ(frame_index(1.001, 30000.0 / 1001, 2.0, true), 30);
    EXPECT_EQ(frame_index(2.9, 10.0, 3.0, true), 29);
    // A target between frames: the frame at or before it; at a frame's time, that frame.
    EXPECT_EQ(frame_index(1.25, 10.0, 3.0, false), 12);
    EXPECT_EQ(frame_index(1.0, 10.0, 3.0, false), 10);
    EXPECT_EQ(frame_index(0.3, 10.0, 3.0, false), 3);  // 0.3 * 10 is 2.9999999999999996
    EXPECT_EQ(frame_index(1.9999, 10.0, 3.0, false), 19);
    // The end itself is the last frame's; without a length nothing caps it.
    EXPECT_EQ(frame_index(3.0, 10.0, 3.0, false), 29);
    EXPECT_EQ(frame_index(3.0, 10.0, std::nullopt, false), 30);
    // No rate (a still, sound alone), the start, nonsense.
    EXPECT_EQ(frame_index(5.0, 0.0, 10.0, false), 0);
    EXPECT_EQ(frame_index(0.0, 25.0, 10.0, true), 0);
    EXPECT_EQ(frame_index(-1.0, 25.0, 10.0, false), 0);
}

TEST(VideoTimingLog, KeepsTheLatestAndTheFirstPutOfEach) {
    video::TimingLog log;
    const unsigned first = log.shown({0.0, 10.0, 9.999, 10.001, {}, {}});
    const unsigned second = log.shown({0.04, 10.04, std::nullopt, 10.041, {}, {}});
    log.put(first, 10.002);
    log.put(first, 10.5);  // a redraw of the same picture: not its way to the screen
    log.done(first, 10.003);
    EXPECT_NEAR(*log.display_latency(), 0.002, 1e-9);  // from showing to the server's reading
    log.put(second + 1, 11.0);                         // nothing shown with that ticket yet
    std::vector<video::ShownTimes> latest = log.latest();
    ASSERT_EQ(latest.size(), 2u);
    EXPECT_DOUBLE_EQ(*latest[0].put, 10.002);
    EXPECT_DOUBLE_EQ(*latest[0].done, 10.003);
    EXPECT_FALSE(latest[1].put);
    EXPECT_FALSE(latest[1].asked);

    // A full log keeps the latest, oldest first, and forgets the tickets it dropped.
    for (std::size_t i = 0; i < video::TimingLog::kKept; ++i)
        log.shown({static_cast<double>(i), 0.0, std::nullopt, 0.0, {}, {}});
    log.put(second, 12.0);
    latest = log.latest();
    ASSERT_EQ(latest.size(), video::TimingLog::kKept);
    EXPECT_DOUBLE_EQ(latest.front().position, 0.0);
    EXPECT_DOUBLE_EQ(latest.back().position, video::TimingLog::kKept - 1.0);
    for (const video::ShownTimes& shown : latest) EXPECT_FALSE(shown.put);

    log.clear();
    EXPECT_TRUE(log.latest().empty());
}

TEST(VideoReportedLatency, SumsUpTheLatestReportsAndIgnoresNonsense) {
    video::ReportedLatency latency(4);
    EXPECT_FALSE(latency.mean());
    latency.add(-1.0);  // a clock that went backwards is no latency
    latency.add(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(latency.mean());
    latency.add(0.010);
    latency.add(0.020);
    latency.add(0.300);  // a report that came late
    EXPECT_DOUBLE_EQ(*latency.mean(), 0.110);
    EXPECT_DOUBLE_EQ(*latency.lowest(), 0.010);
    // Only the latest reports count: the sink may have been moved meanwhile.
    for (int i = 0; i < 4; ++i) latency.add(0.030);
    EXPECT_DOUBLE_EQ(*latency.mean(), 0.030);
}
