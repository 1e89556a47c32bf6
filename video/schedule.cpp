/*
 * Does the arithmetic of playback time: a clock that maps monotonic seconds to a position, the
 * choice to wait for, drop or present a picture, and bounded records of latencies and display
 * times. Only monotonic_seconds reads a clock; the rest take `now` or a time as an argument, so
 * callers must keep to one time base.
 */
#include "schedule.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace video {

double monotonic_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void PlaybackClock::move(double position, double now) {
    if (running_) {
        // While running, the position is now - origin_, so a jump shifts the origin; while
        // stopped, it is held_ itself.
        origin_ = now - position;
    } else {
        held_ = position;
    }
}

void PlaybackClock::start(double now) {
    if (running_) return;
    origin_ = now - held_;
    running_ = true;
}

void PlaybackClock::stop(double now) {
    if (!running_) return;
    held_ = now - origin_;
    running_ = false;
}

void PlaybackClock::reset(double position) {
    held_ = position;
    origin_ = 0.0;
    running_ = false;
}

Decision decide(double now, double head_due, std::optional<double> next_due) {
    if (head_due - now > kEarly) return {Action::wait, head_due - now};
    // The head is dropped only when its successor is due as well, so the last picture queued is
    // still presented.
    if (next_due && *next_due - now <= kEarly) return {Action::drop};
    return {Action::present};
}

bool too_late(double now, double due, double interval) {
    return now - due > std::max(interval, 0.0) - kEarly;
}

int timer_delay_ms(double seconds) {
    // Rounds to the nearest millisecond: 0.0164 s gives 16 and 0.0167 s gives 17.
    const double ms = std::ceil(seconds * 1000.0 - 0.5);
    // Written as a negation so that NaN also ends up as 1.
    if (!(ms >= 1.0)) return 1;
    return ms > 1e9 ? 1000000000 : static_cast<int>(ms);
}

bool worth_converting(double now, double due, double interval, double last_queued, bool running) {
    if (!running || !too_late(now, due, interval)) return true;
    // Late pictures still get through now and then: at an interval of 0.04 s, once 0.16 s have
    // passed since the last one queued.
    return now - last_queued >= std::max(4.0 * interval, 0.1);
}

double end_of_stream(double last_position, double interval) {
    return last_position + std::max(interval, 0.0);
}

PassEnd pass_end(double last_position, double interval, double sound_end) {
    const double pictures = end_of_stream(last_position, interval);
    return {std::max(pictures, sound_end), sound_end > pictures + 1e-9};
}

long frame_index(double position, double rate, std::optional<double> length, bool own) {
    if (!(rate > 0.0) || !(position > 0.0)) return 0;
    if (own) return std::lround(position * rate);
    // The small addition keeps a product just under a whole number, such as 2.9999999, from
    // falling to the frame before. A length of 10 s at 25 a second caps the result at 249.
    double frame = std::floor(position * rate + 1e-6);
    // No frame starts at the end: a time there is the last frame's.
    if (length) frame = std::min(frame, std::ceil(*length * rate - 1e-6) - 1.0);
    return std::lround(std::max(frame, 0.0));
}

double EventLimiter::wait(double now) const {
    return std::max(0.0, last_ + interval_ - now);
}

std::optional<double> earlier_margin(double target, double margin) {
    if (!(target - margin > 0.0)) return std::nullopt;
    // The margin grows 1, 2, 4 and so on, until it would reach back to the start or beyond.
    return margin > 0.0 ? 2.0 * margin : 1.0;
}

void ReportedLatency::add(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0.0) return;
    // Overwrites the oldest report once the ring is full.
    latest_[count_ % latest_.size()] = seconds;
    ++count_;
}

std::optional<double> ReportedLatency::mean() const {
    if (count_ == 0) return std::nullopt;
    const std::size_t count = std::min(count_, latest_.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) sum += latest_[i];
    return sum / static_cast<double>(count);
}

std::optional<double> ReportedLatency::lowest() const {
    if (count_ == 0) return std::nullopt;
    return *std::min_element(latest_.begin(), latest_.begin() + std::min(count_, latest_.size()));
}

unsigned TimingLog::shown(const ShownTimes& times) {
    kept_[count_ % kKept] = times;
    return count_++;
}

ShownTimes* TimingLog::find(unsigned ticket) {
    // Only the last kKept tickets still have their slot; an older one's has been reused.
    if (ticket >= count_ || count_ - ticket > kKept) return nullptr;  // forgotten
    return &kept_[ticket % kKept];
}

void TimingLog::put(unsigned ticket, double at) {
    if (ShownTimes* times = find(ticket); times != nullptr && !times->put) times->put = at;
}

void TimingLog::done(unsigned ticket, double at) {
    ShownTimes* times = find(ticket);
    // A repeated completion is ignored, so each ticket adds to display_ once at most.
    if (times == nullptr || times->done) return;
    times->done = at;
    display_.add(at - times->shown);
}

std::vector<ShownTimes> TimingLog::latest() const {
    const unsigned count = count_ < kKept ? count_ : static_cast<unsigned>(kKept);
    std::vector<ShownTimes> latest;
    latest.reserve(count);
    // Goes from the oldest kept entry to the newest.
    for (unsigned i = count_ - count; i != count_; ++i) latest.push_back(kept_[i % kKept]);
    return latest;
}

}  // namespace video
