// Sound between the decoding side and the device: the ring of converted samples that the
// device's callback pulls from, the audio clock, the volume ramp and the placing of decoded
// blocks on the picture time line. Plain C++: no SDL, no FFmpeg.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace video {

// What a sound stream may claim: a rate or a channel count outside these is damage (a header
// that lies), not sound, and nothing is sized or timed from it.
constexpr int kLowestRate = 1000;
constexpr int kHighestRate = 768000;
constexpr int kMostChannels = 64;

constexpr bool playable_sound(std::int64_t rate, std::int64_t channels) {
    return rate >= kLowestRate && rate <= kHighestRate && channels >= 1 &&
           channels <= kMostChannels;
}

// Why a sound stream claiming `rate` Hz and `channels` channels is damaged; empty when it is
// not.
std::string sound_damage(std::int64_t rate, std::int64_t channels);

// Sample frames per device callback at `rate`: about 20 ms, a power of two as devices like, at
// least 256 and at most 32768 (SDL's count is 16 bits) whatever the rate.
int callback_frames(int rate);

// Interleaved sample frames (one sample per channel) between one producer that may wait for
// room and one consumer that never waits (the device's callback). Everything pushed carries the
// serial of the request it was made for; a push for an older serial than the ring's is dropped.
class SampleRing {
  public:
    SampleRing(std::size_t capacity_frames, int frame_bytes, int rate);

    // Empties the ring for `serial`; the next sample pulled is at `position` seconds.
    void reset(unsigned serial, double position);
    // Drops what is queued for `serial`, when that is still the ring's, keeping its position.
    void clear(unsigned serial);

    enum class Push { done, stale, stopped };
    struct Pushed {
        Push status = Push::done;
        std::size_t frames = 0;  // queued before it returned: all of them when done
    };
    // Queues `frames` frames made for `serial`, waiting for room as long as it takes. A stop
    // may come after part of them is in: `frames` tells how many.
    [[nodiscard]] Pushed push(const std::uint8_t* data, std::size_t frames, unsigned serial);
    // The stream for `serial` has no more samples.
    void push_end(unsigned serial);

    struct Pull {
        std::size_t frames = 0;  // copied
        double position = 0.0;   // stream time just after the frames copied
        bool ended = false;      // nothing queued and nothing more to come
    };
    // Copies up to `frames` frames into `out`, never waiting.
    Pull pull(std::uint8_t* out, std::size_t frames);

    // Makes a waiting or later push return Push::stopped, until `resume`.
    void request_stop();
    void resume();

    std::size_t queued() const;
    unsigned serial() const;
    int rate() const { return rate_; }
    int frame_bytes() const { return frame_bytes_; }

  private:
    const std::size_t capacity_;  // frames
    const int frame_bytes_;
    const int rate_;
    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::vector<std::uint8_t> data_;
    std::size_t head_ = 0;  // frame index of the oldest frame
    std::size_t size_ = 0;  // frames queued
    unsigned serial_ = 0;
    double position_ = 0.0;    // stream time of the frame at `head_`
    std::int64_t pulled_ = 0;  // frames pulled since the last reset
    bool ended_ = false;
    bool stopping_ = false;
};

// A block of converted sound on its way into the ring, with how much of it is there already:
// a push that a stop cut short (a pause) goes on where it stopped, so no sample goes in twice.
class SoundBlock {
  public:
    explicit SoundBlock(int channels)
        : channels_(static_cast<std::size_t>(std::max(channels, 1))) {}

    // Silence of `frames` frames, then `frames` interleaved frames of `samples`, at its end.
    void pad(std::size_t frames) { samples_.resize(samples_.size() + frames * channels_, 0); }
    void append(const std::int16_t* samples, std::size_t frames) {
        samples_.insert(samples_.end(), samples, samples + frames * channels_);
    }
    // Frames not yet in the ring.
    std::size_t left() const { return samples_.size() / channels_ - done_; }
    // Pushes what is left for `serial`. Once all of it is in, or it came too late for the ring
    // (stale), the block is empty again; when stopped, it keeps what is left for the next push.
    [[nodiscard]] SampleRing::Push push_into(SampleRing& ring, unsigned serial);
    void clear() {
        samples_.clear();
        done_ = 0;
    }

  private:
    std::size_t channels_;
    std::vector<std::int16_t> samples_;
    std::size_t done_ = 0;  // frames of it in the ring
};

// What the listener hears, in stream seconds: stamped at each device callback with the time of
// the samples the device is about to play, and advancing with the monotonic clock in between
// while playing. A device calls back when it asks, which jitters by its render step: a stamp
// near the running clock moves it only part of the way, so that the pictures timed by it keep
// a steady pace; a stamp far from it (the first, one after a pause or a stall) sets it.
// Not thread-safe: its owner locks.
class AudioClock {
  public:
    // The sound at `position` is heard at `now`.
    void stamp(double position, double now);
    void pause(double now);
    void resume(double now);
    // Forgets the stamps (after a seek): no position until the next stamp.
    void reset();
    // The position heard at `now`, once stamped. Between stamps it advances at most
    // `kLongestGap`: a device that stops calling back holds its clock.
    std::optional<double> position(double now) const;

    static constexpr double kLongestGap = 0.25;
    // A stamp this close to the running clock moves it this share of the way: at a callback
    // every 20 ms, jitter is averaged over about a third of a second, and a device clock a few
    // hundred parts per million off the monotonic one is followed within a few microseconds.
    static constexpr double kSmoothedError = 0.02;
    static constexpr double kFollow = 1.0 / 16;

  private:
    std::optional<double> stamped_;
    double at_ = 0.0;
    bool paused_ = false;
    bool following_ = false;  // set by a stamp since the last pause or reset
};

// The output gain, ramped per sample frame towards its target so that a change never clicks.
// At a target of zero, once the ramp reaches it, samples come out as exact zeros.
class GainRamp {
  public:
    explicit GainRamp(int rate, double ramp_seconds = 0.008);
    // Scales `frames` interleaved signed 16-bit frames of `channels` in place.
    void apply(std::int16_t* samples, std::size_t frames, int channels, double target);
    double current() const { return gain_; }

  private:
    double step_;  // per frame
    double gain_ = 1.0;
    bool started_ = false;
};

// Where a decoded block goes on the time line, given the stream time it carries and the time at
// which the next sample is expected: the frames to drop from its start (samples from before a
// seek target or before the first picture) or the frames of silence to put before it (sound
// that starts later). A gap beyond `longest_gap` seconds is no gap but damage: the block is
// taken as it comes.
struct Placement {
    std::int64_t skip = 0;
    std::int64_t pad = 0;
};
Placement place_block(double block_position, double expected, int rate, double longest_gap = 10.0);

// How many callbacks' worth of sound the device still holds, beyond the one just handed over,
// when SDL's driver `driver` asks for the next: the sound servers' drivers wait until the
// server's buffer (one callback long) has room for a whole callback, so what was handed over is
// what plays next; sound cards' drivers keep a second period queued. A driver that writes to no
// device (a file, nothing) holds nothing.
int queued_callbacks(std::string_view driver);

}  // namespace video
