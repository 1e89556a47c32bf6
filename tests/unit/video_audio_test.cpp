/*
 * Checks the parts of sound playback without a sound device. A ring carries frames from a pushing
 * thread to a puller and tells the position reached; a block remembers how much of itself the ring
 * has taken. Each push names a serial, and one that is not the ring's current serial is refused,
 * which is how sound from before a seek is kept out. The clock is handed its times as arguments,
 * so its tests do not depend on real time. The rest are calculations on gain, placement, rates and
 * buffer sizes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "video/audio.hpp"

using video::AudioClock;
using video::callback_frames;
using video::GainRamp;
using video::place_block;
using video::queued_callbacks;
using video::SampleRing;
using video::sound_damage;
using video::SoundBlock;

namespace {

// Makes frames of two bytes, the number in the first and zero in the second, so a test can tell
// which frame came out by reading every other byte.
std::vector<std::uint8_t> frames_from(int first, int count) {
    std::vector<std::uint8_t> data;
    for (int i = 0; i < count; ++i) {
        data.push_back(static_cast<std::uint8_t>(first + i));
        data.push_back(0);
    }
    return data;
}

}  // namespace

TEST(VideoSampleRing, PullsInOrderAcrossTheWrapAndTellsThePosition) {
    SampleRing ring(8, 2, 100);  // 8 frames of 2 bytes at 100 frames a second
    ring.reset(1, 2.0);
    const auto first = frames_from(0, 6);
    ASSERT_EQ(ring.push(first.data(), 6, 1).status, SampleRing::Push::done);
    std::uint8_t out[16] = {};
    SampleRing::Pull pulled = ring.pull(out, 4);
    EXPECT_EQ(pulled.frames, 4u);
    // The position is that of the end of the frames pulled: 2.0 + 4 / 100.
    EXPECT_DOUBLE_EQ(pulled.position, 2.04);
    const auto second = frames_from(6, 6);  // wraps round the end
    ASSERT_EQ(ring.push(second.data(), 6, 1).status, SampleRing::Push::done);
    pulled = ring.pull(out, 8);
    EXPECT_EQ(pulled.frames, 8u);
    // Frames 4 and 5 were left from the first push, and 6 to 11 came with the second, which
    // together fill all 8 places.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i * 2], 4 + i);
    EXPECT_DOUBLE_EQ(pulled.position, 2.12);
    EXPECT_FALSE(pulled.ended);
    // The end is reported only after it was pushed; a ring that merely ran empty has not ended.
    ring.push_end(1);
    pulled = ring.pull(out, 8);
    EXPECT_EQ(pulled.frames, 0u);
    EXPECT_TRUE(pulled.ended);
}

TEST(VideoSampleRing, ItemsOfAnOlderSerialAreDroppedAndAWaitingPushGivesUp) {
    SampleRing ring(4, 2, 100);
    ring.reset(3, 0.0);
    const auto data = frames_from(0, 4);
    EXPECT_EQ(ring.push(data.data(), 4, 2).status, SampleRing::Push::stale);
    EXPECT_EQ(ring.queued(), 0u);
    ring.push_end(2);  // an end for another serial is no end
    std::uint8_t out[8];
    EXPECT_FALSE(ring.pull(out, 4).ended);

    ASSERT_EQ(ring.push(data.data(), 4, 3).status, SampleRing::Push::done);
    // Full: the next push waits until a reset makes it stale, or a stop.
    std::atomic<int> outcome{-1};
    // The outcome does not depend on which thread is faster: with the ring full the push can only
    // wait, and if the reset comes first, serial 3 is already old.
    std::thread waiting([&] { outcome = static_cast<int>(ring.push(data.data(), 2, 3).status); });
    ring.reset(4, 1.0);
    waiting.join();
    EXPECT_EQ(outcome, static_cast<int>(SampleRing::Push::stale));
    ASSERT_EQ(ring.push(data.data(), 4, 4).status, SampleRing::Push::done);
    std::thread stopped([&] { outcome = static_cast<int>(ring.push(data.data(), 2, 4).status); });
    ring.request_stop();
    stopped.join();
    EXPECT_EQ(outcome, static_cast<int>(SampleRing::Push::stopped));
    // A stop lasts until this call, so it must come after the join; otherwise the push could miss
    // the stop and wait on.
    ring.resume();
    // Counts from the 1.0 of the last reset, with the four frames of serial 4 and none from the
    // pushes that gave up.
    EXPECT_EQ(ring.pull(out, 4).position, 1.04);
}

TEST(VideoSampleRing, ClearDropsWhatIsQueuedForItsOwnSerialOnly) {
    SampleRing ring(8, 2, 100);
    ring.reset(3, 1.0);
    const auto data = frames_from(0, 4);
    ASSERT_EQ(ring.push(data.data(), 4, 3).status, SampleRing::Push::done);
    ring.clear(2);  // an older request's: not the ring's any more
    EXPECT_EQ(ring.queued(), 4u);
    ring.clear(3);
    EXPECT_EQ(ring.queued(), 0u);
    const auto again = frames_from(10, 2);
    ASSERT_EQ(ring.push(again.data(), 2, 3).status, SampleRing::Push::done);
    std::uint8_t out[8] = {};
    const SampleRing::Pull pulled = ring.pull(out, 4);
    EXPECT_EQ(pulled.frames, 2u);
    EXPECT_EQ(out[0], 10);
    // Cleared frames do not move the position: 1.0 + 2 / 100, counting only the two frames really
    // pulled, although four were asked for.
    EXPECT_DOUBLE_EQ(pulled.position, 1.02);
}

// A pause stops the sound thread while its block is half in the ring: the next push goes on
// where it stopped, every frame once, as the block carries its progress.
TEST(VideoSoundBlock, APushStoppedPartWayGoesOnWhereItStopped) {
    SampleRing ring(8, 2, 100);
    ring.reset(1, 0.0);
    // Five frames leave room for three, so the block of seven has to be split.
    const std::vector<std::int16_t> before = {-5, -4, -3, -2, -1};
    ASSERT_EQ(ring.push(reinterpret_cast<const std::uint8_t*>(before.data()), 5, 1).status,
              SampleRing::Push::done);
    SoundBlock block(1);
    const std::vector<std::int16_t> samples = {1, 2, 3, 4, 5, 6};
    // Padding is silence ahead of the samples, the 0 between -1 and 1 in the result.
    block.pad(1);
    block.append(samples.data(), samples.size());
    EXPECT_EQ(block.left(), 7u);
    std::atomic<int> outcome{-1};
    std::thread pushing([&] { outcome = static_cast<int>(block.push_into(ring, 1)); });
    while (ring.queued() < 8) std::this_thread::yield();  // full, 4 frames still to go
    // By now the ring has taken 0, 1 and 2 from the block, so the stop is sure to come part way,
    // with 3 to 6 left over.
    ring.request_stop();
    pushing.join();
    ASSERT_EQ(outcome, static_cast<int>(SampleRing::Push::stopped));
    EXPECT_EQ(block.left(), 4u);
    ring.resume();
    // Filled with 99, a value in neither input, so that a place the ring did not write would show.
    std::vector<std::int16_t> heard(16, 99);
    const auto into = [&](std::size_t at) { return reinterpret_cast<std::uint8_t*>(&heard[at]); };
    // Makes room first; pushing the rest into a full ring would wait for ever, as this thread is
    // also the one that pulls.
    ASSERT_EQ(ring.pull(into(0), 8).frames, 8u);
    EXPECT_EQ(block.push_into(ring, 1), SampleRing::Push::done);
    EXPECT_EQ(block.left(), 0u);
    const std::size_t rest = ring.pull(into(8), 8).frames;
    heard.resize(8 + rest);
    EXPECT_EQ(heard, (std::vector<std::int16_t>{-5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6}));
}

// Unlike a stop, which keeps the rest for later, a stale serial empties the block: its sound
// belongs to a play that is over.
TEST(VideoSoundBlock, AStalePushDropsTheBlock) {
    SampleRing ring(4, 4, 100);  // two channels
    ring.reset(2, 0.0);
    SoundBlock block(2);
    const std::int16_t samples[] = {1, -1, 2, -2};
    // The count is in frames, not samples: four values on two channels make two frames.
    block.append(samples, 2);
    EXPECT_EQ(block.left(), 2u);
    EXPECT_EQ(block.push_into(ring, 1), SampleRing::Push::stale);
    EXPECT_EQ(block.left(), 0u);
    EXPECT_EQ(ring.queued(), 0u);
}

TEST(VideoAudioClock, AdvancesBetweenStampsHoldsWhenPausedAndForgets) {
    AudioClock clock;
    EXPECT_FALSE(clock.position(10.0));
    clock.stamp(1.0, 10.0);
    EXPECT_DOUBLE_EQ(*clock.position(10.1), 1.1);
    // A device that stops calling back holds its clock after a while.
    EXPECT_DOUBLE_EQ(*clock.position(20.0), 1.0 + AudioClock::kLongestGap);
    clock.pause(10.2);
    // Held at the moment of the pause: 1.0 + (10.2 - 10.0).
    EXPECT_DOUBLE_EQ(*clock.position(15.0), 1.2);
    clock.resume(15.0);
    // The 4.8 seconds of pause do not count; the clock goes on from 1.2 without needing a new
    // stamp.
    EXPECT_DOUBLE_EQ(*clock.position(15.05), 1.25);
    clock.reset();
    EXPECT_FALSE(clock.position(15.05));
}

TEST(VideoGainRamp, FullVolumeIsBitExactAndAChangeRampsWithoutAJump) {
    GainRamp gain(1000, 0.01);  // 10 frames from 1 to 0
    std::vector<std::int16_t> samples(40, 10000);
    gain.apply(samples.data(), 20, 2, 1.0);
    EXPECT_EQ(samples, std::vector<std::int16_t>(40, 10000));
    // The ramp starts from the gain of the call before, 1.0, and not from the one asked for now.
    gain.apply(samples.data(), 20, 2, 0.0);
    for (int frame = 1; frame < 20; ++frame) {
        EXPECT_LE(samples[frame * 2], samples[frame * 2 - 2]);
        EXPECT_GE(samples[frame * 2 - 2] - samples[frame * 2], 0);
        // One step is a tenth of 10000, and the 1 on top allows for rounding.
        EXPECT_LE(samples[frame * 2 - 2] - samples[frame * 2], 1001);
        EXPECT_EQ(samples[frame * 2], samples[frame * 2 + 1]);  // both channels alike
    }
    // The first frame is already one step down, at gain 0.9.
    EXPECT_EQ(samples[0], 9000);
    EXPECT_EQ(samples[19 * 2], 0);
    // Muted: exact zeros, whatever comes in.
    std::vector<std::int16_t> loud(8, -32768);
    gain.apply(loud.data(), 4, 2, 0.0);
    EXPECT_EQ(loud, std::vector<std::int16_t>(8, 0));
}

// With no earlier gain to ramp from, the first call uses its own at once; a ramp from full volume
// would let a muted start be heard.
TEST(VideoGainRamp, StartsAtTheGainAskedForAndHalvesAtHalf) {
    GainRamp muted(1000);
    std::vector<std::int16_t> samples(4, 1234);
    muted.apply(samples.data(), 4, 1, 0.0);
    EXPECT_EQ(samples, std::vector<std::int16_t>(4, 0));
    GainRamp half(1000);
    std::vector<std::int16_t> wave = {1000, -1000, 32767, -32768};
    half.apply(wave.data(), 4, 1, 0.5);
    // Half of 32767 is 16383.5, which is rounded to 16384 and not cut off.
    EXPECT_EQ(wave, (std::vector<std::int16_t>{500, -500, 16384, -16384}));
}

// The difference between the block's time and the target, times the rate, gives the frames: 0.25 s
// at 48000 Hz is 12000 to skip, and 0.1 s is 4800 of silence.
TEST(VideoPlaceBlock, TrimsBeforeTheTargetAndPadsALateStart) {
    EXPECT_EQ(place_block(1.0, 1.25, 48000).skip, 12000);  // after a seek to 1.25
    EXPECT_EQ(place_block(1.0, 1.25, 48000).pad, 0);
    EXPECT_EQ(place_block(0.1, 0.0, 48000).pad, 4800);      // sound that starts later
    EXPECT_EQ(place_block(-0.021, 0.0, 48000).skip, 1008);  // priming before the picture
    const auto same = place_block(2.0, 2.0, 44100);
    EXPECT_EQ(same.skip + same.pad, 0);
    const auto damaged = place_block(5000.0, 0.0, 48000);  // no gap but damage
    EXPECT_EQ(damaged.skip + damaged.pad, 0);
}

// The driver's name alone decides, with disk and dummy counted like a sound server.
TEST(VideoQueuedCallbacks, SoundServersHoldNoSecondCallbackCardsDo) {
    EXPECT_EQ(queued_callbacks("pulseaudio"), 0);
    EXPECT_EQ(queued_callbacks("disk"), 0);
    EXPECT_EQ(queued_callbacks("dummy"), 0);
    EXPECT_EQ(queued_callbacks("alsa"), 1);
    EXPECT_EQ(queued_callbacks(""), 1);
}

// Both limits belong to the allowed range, and an empty text means no damage.
TEST(VideoSoundDamage, RatesAndChannelCountsOutsideWhatDevicesPlayAreDamage) {
    const std::string rates = "the sound stream is damaged: it claims ";
    EXPECT_EQ(sound_damage(1000, 1), "");
    EXPECT_EQ(sound_damage(768000, 64), "");
    EXPECT_EQ(sound_damage(48000, 2), "");
    EXPECT_EQ(sound_damage(999, 2), rates + "999 Hz, outside 1000 to 768000 Hz");
    EXPECT_EQ(sound_damage(768001, 2), rates + "768001 Hz, outside 1000 to 768000 Hz");
    EXPECT_EQ(sound_damage(INT_MAX, 1), rates + "2147483647 Hz, outside 1000 to 768000 Hz");
    EXPECT_EQ(sound_damage(0, 0), rates + "0 Hz, outside 1000 to 768000 Hz");  // the rate first
    EXPECT_EQ(sound_damage(48000, 0), rates + "0 channels, outside 1 to 64");
    EXPECT_EQ(sound_damage(48000, 65), rates + "65 channels, outside 1 to 64");
    EXPECT_EQ(sound_damage(48000, -1), rates + "-1 channels, outside 1 to 64");
}

TEST(VideoCallbackFrames, AboutTwentyMillisecondsAPowerOfTwoAndBoundedAtAnyRate) {
    EXPECT_EQ(callback_frames(1000), 256);
    EXPECT_EQ(callback_frames(12800), 256);
    // 20 ms at 12800 Hz is exactly 256 frames; one hertz more goes over it and takes the next
    // power of two.
    EXPECT_EQ(callback_frames(12801), 512);
    EXPECT_EQ(callback_frames(48000), 1024);
    EXPECT_EQ(callback_frames(768000), 16384);
    // A claimed rate never reaches the device, but no rate overflows the count.
    EXPECT_EQ(callback_frames(INT_MAX), 32768);
    EXPECT_EQ(callback_frames(0), 256);
    EXPECT_EQ(callback_frames(INT_MIN), 256);
}

TEST(VideoAudioClock, JitteryStampsKeepItsPaceAndAJumpSetsIt) {
    AudioClock clock;
    clock.stamp(0.0, 100.0);
    // A device 20 ms a callback whose callbacks come up to 4 ms early or late: the clock stays
    // within a fraction of that jitter of the true position.
    double worst = 0.0;
    for (int i = 1; i <= 200; ++i) {
        // Cycles through 0, +4 and -4 ms, so the errors cancel out over three stamps.
        const double jitter = (i % 3 - 1) * 0.004;
        clock.stamp(i * 0.020 - jitter, 100.0 + i * 0.020);
        worst = std::max(worst, std::abs(*clock.position(100.0 + i * 0.020) - i * 0.020));
    }
    // A clock that simply took over each stamp would be 4 ms off and fail here.
    EXPECT_LT(worst, 0.001);
    // Sound that jumps (a stall, a new stream) is followed at once.
    clock.stamp(10.0, 104.1);
    EXPECT_DOUBLE_EQ(*clock.position(104.1), 10.0);
    // After a pause the first stamp sets it as well.
    clock.pause(104.2);
    clock.resume(110.0);
    // Only 5 ms from the 10.1 held since the pause, close to the jitter smoothed above, yet it
    // must be taken exactly.
    clock.stamp(10.105, 110.0);
    EXPECT_DOUBLE_EQ(*clock.position(110.0), 10.105);
}
