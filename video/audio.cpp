/*
 * Carries converted sound to the device and keeps the time at which it is heard. place_block tells
 * how much silence or trimming a block needs, SoundBlock pushes it into SampleRing, and the
 * device's callback pulls it out; the position each pull returns is the kind of time AudioClock is
 * stamped with, and GainRamp scales samples in place. A ring takes samples only for its current
 * serial, so reset must come before pushes for a new one. The ring locks itself; the clock and the
 * ramp do not.
 */
#include "audio.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace video {

// -- what a stream may claim ------------------------------------------------------------------

std::string sound_damage(std::int64_t rate, std::int64_t channels) {
    if (playable_sound(rate, channels)) return {};
    const std::string stream = "the sound stream is damaged: it claims ";
    if (rate < kLowestRate || rate > kHighestRate)
        return stream + std::to_string(rate) + " Hz, outside " + std::to_string(kLowestRate) +
               " to " + std::to_string(kHighestRate) + " Hz";
    // The rate is in range here, so the channel count is at fault. With both out of range, only
    // the rate is named.
    return stream + std::to_string(channels) + " channels, outside 1 to " +
           std::to_string(kMostChannels);
}

int callback_frames(int rate) {
    // Doubles until the frames last at least 1/50 s. At 48000 Hz, 512 * 50 = 25600 is too few and
    // 1024 * 50 = 51200 is enough, so the result is 1024.
    int frames = 256;
    while (frames < 32768 && static_cast<std::int64_t>(frames) * 50 < rate) frames *= 2;
    return frames;
}

// -- SampleRing -------------------------------------------------------------------------------

SampleRing::SampleRing(std::size_t capacity_frames, int frame_bytes, int rate)
    : capacity_(std::max<std::size_t>(capacity_frames, 1)),
      frame_bytes_(std::max(frame_bytes, 1)),
      rate_(std::max(rate, 1)),
      data_(capacity_ * frame_bytes_) {}

void SampleRing::reset(unsigned serial, double position) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        serial_ = serial;
        position_ = position;
        pulled_ = 0;
        head_ = 0;
        size_ = 0;
        ended_ = false;
    }
    // Wakes a push still waiting with the old serial, which then returns stale. stopping_ is left
    // alone: a stopped ring stays stopped.
    room_.notify_all();
}

void SampleRing::clear(unsigned serial) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A late clear for an earlier request must not wipe the samples of the current one.
        if (serial != serial_) return;
        // The time already pulled moves into position_ before the count is zeroed: from 10.0 with
        // 24000 frames pulled at 48000 Hz, the next frame is at 10.5.
        position_ += static_cast<double>(pulled_) / rate_;
        pulled_ = 0;
        head_ = 0;
        size_ = 0;
        ended_ = false;
    }
    room_.notify_all();
}

SampleRing::Pushed SampleRing::push(const std::uint8_t* data, std::size_t frames, unsigned serial) {
    std::unique_lock<std::mutex> lock(mutex_);
    Pushed pushed;
    while (pushed.frames < frames) {
        room_.wait(lock, [&] { return stopping_ || serial != serial_ || size_ < capacity_; });
        // Tested before stopping_: when both hold, the caller must drop the block, not keep it for
        // another try.
        if (serial != serial_) return {Push::stale, pushed.frames};
        if (stopping_) return {Push::stopped, pushed.frames};
        const std::size_t tail = (head_ + size_) % capacity_;
        // One copy ends at the end of the buffer, so a wrapping push takes two turns. With
        // capacity 8, head_ 5 and size_ 1, four frames go in as two at index 6, then two at index
        // 0.
        const std::size_t count =
            std::min({frames - pushed.frames, capacity_ - size_, capacity_ - tail});
        std::memcpy(&data_[tail * frame_bytes_], data + pushed.frames * frame_bytes_,
                    count * frame_bytes_);
        size_ += count;
        pushed.frames += count;
    }
    return pushed;
}

void SampleRing::push_end(unsigned serial) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (serial == serial_) ended_ = true;
}

// A short pull leaves the rest of `out` unwritten, so the caller must fill what lies beyond
// `frames`.
SampleRing::Pull SampleRing::pull(std::uint8_t* out, std::size_t frames) {
    Pull result;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t copied = 0;
        while (copied < frames && size_ > 0) {
            const std::size_t count = std::min({frames - copied, size_, capacity_ - head_});
            std::memcpy(out + copied * frame_bytes_, &data_[head_ * frame_bytes_],
                        count * frame_bytes_);
            head_ = (head_ + count) % capacity_;
            size_ -= count;
            copied += count;
        }
        pulled_ += static_cast<std::int64_t>(copied);
        result.frames = copied;
        // Counted in frames from the reset, so that rounding never accumulates.
        result.position = position_ + static_cast<double>(pulled_) / rate_;
        // The end is reported only once the queue is empty, so the last samples are still handed
        // out first.
        result.ended = ended_ && size_ == 0;
    }
    room_.notify_one();
    return result;
}

void SampleRing::request_stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    room_.notify_all();
}

void SampleRing::resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Needs no notify: clearing the flag cannot make push's wait condition true.
    stopping_ = false;
}

std::size_t SampleRing::queued() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return size_;
}

unsigned SampleRing::serial() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return serial_;
}

// -- SoundBlock -------------------------------------------------------------------------------

SampleRing::Push SoundBlock::push_into(SampleRing& ring, unsigned serial) {
    // The ring counts in its own frame_bytes_, which must equal channels_ 16-bit samples for done_
    // and left() to agree with it.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples_.data() + done_ * channels_);
    const SampleRing::Pushed pushed = ring.push(bytes, left(), serial);
    done_ += pushed.frames;
    // After a stop at 300 of 1024 frames, done_ is 300 and the next call pushes the other 724.
    if (pushed.status != SampleRing::Push::stopped) clear();
    return pushed.status;
}

// -- AudioClock -------------------------------------------------------------------------------

void AudioClock::stamp(double position, double now) {
    if (stamped_ && following_ && !paused_) {
        const double running = *this->position(now);
        const double error = position - running;
        // With the clock at 5.000, a stamp of 5.016 is off by 0.016 and moves it by a sixteenth of
        // that, to 5.001. An error of kSmoothedError or more falls through and sets the clock
        // outright.
        if (std::abs(error) < kSmoothedError) {
            stamped_ = running + error * kFollow;
            at_ = now;
            return;
        }
    }
    stamped_ = position;
    at_ = now;
    following_ = true;
}

void AudioClock::pause(double now) {
    if (paused_) return;
    following_ = false;
    if (stamped_) {
        // Must run before paused_ is set: after that, position returns the old stamp without the
        // time since.
        stamped_ = position(now);
        at_ = now;
    }
    paused_ = true;
}

void AudioClock::resume(double now) {
    if (!paused_) return;
    // Restarts the count from now, so the time spent paused is not added.
    at_ = now;
    paused_ = false;
}

void AudioClock::reset() {
    stamped_.reset();
    following_ = false;
}

std::optional<double> AudioClock::position(double now) const {
    if (!stamped_) return std::nullopt;
    if (paused_) return stamped_;
    // A `now` before the stamp counts as no time passed. Stamped 5.0 at 10.0, the clock reads 5.25
    // at 10.4.
    return *stamped_ + std::clamp(now - at_, 0.0, kLongestGap);
}

// -- GainRamp ---------------------------------------------------------------------------------

GainRamp::GainRamp(int rate, double ramp_seconds)
    : step_(1.0 / std::max(1.0, rate * ramp_seconds)) {}

void GainRamp::apply(std::int16_t* samples, std::size_t frames, int channels, double target) {
    // A gain of at most 1 also keeps the scaled samples within 16 bits.
    target = std::clamp(target, 0.0, 1.0);
    // The first samples start at the gain asked for: there is nothing before them to ramp from.
    if (!started_) {
        gain_ = target;
        started_ = true;
    }
    const std::size_t count = frames * static_cast<std::size_t>(std::max(channels, 1));
    if (gain_ == target) {
        if (target == 1.0) return;  // bit for bit
        if (target == 0.0) {
            std::memset(samples, 0, count * sizeof *samples);
            return;
        }
        for (std::size_t i = 0; i < count; ++i)
            samples[i] = static_cast<std::int16_t>(std::lround(samples[i] * gain_));
        return;
    }
    // The gain moves once per frame, so all channels of a frame share it. At 48000 Hz the default
    // ramp steps by 1/384. min and max land exactly on the target, which the equality test above
    // relies on.
    for (std::size_t frame = 0; frame < frames; ++frame) {
        if (gain_ < target)
            gain_ = std::min(target, gain_ + step_);
        else if (gain_ > target)
            gain_ = std::max(target, gain_ - step_);
        std::int16_t* at = samples + frame * std::max(channels, 1);
        for (int c = 0; c < std::max(channels, 1); ++c)
            at[c] = gain_ == 0.0 ? 0 : static_cast<std::int16_t>(std::lround(at[c] * gain_));
    }
}

// -- placing blocks ---------------------------------------------------------------------------

Placement place_block(double block_position, double expected, int rate, double longest_gap) {
    Placement placement;
    // AudioCodec::receive gives NaN as the time of a frame without a timestamp; such a position
    // yields neither skip nor pad.
    if (!std::isfinite(block_position) || !std::isfinite(expected)) return placement;
    const double gap = block_position - expected;
    if (std::abs(gap) > longest_gap) return placement;
    // At 48000 Hz, a block at 2.0 where 1.5 is expected gets 24000 frames of silence; one at 1.99
    // where 2.0 is expected loses 480. The skip can exceed the block's length, which is not known
    // here.
    const auto frames = static_cast<std::int64_t>(std::llround(gap * rate));
    if (frames > 0) placement.pad = frames;
    if (frames < 0) placement.skip = -frames;
    return placement;
}

// Names must match exactly; an unknown or empty one counts as holding one callback.
int queued_callbacks(std::string_view driver) {
    if (driver == "pulseaudio" || driver == "disk" || driver == "dummy") return 0;
    return 1;
}

}  // namespace video
