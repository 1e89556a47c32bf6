// When frames are shown: the presentation clock and the decisions taken against it. Times are
// seconds on a monotonic clock; positions are seconds from the first frame of the video.
#pragma once

#include <optional>

namespace video {

// Maps stream positions to clock times while playing; holds the position while stopped.
class PlaybackClock {
  public:
    // Starts (or resumes) at `now` from the held position.
    void start(double now);
    // Stops at `now`, holding the position reached.
    void stop(double now);
    // Moves the held position (the clock must be stopped).
    void reset(double position = 0.0);

    bool running() const { return running_; }
    double position(double now) const { return running_ ? now - origin_ : held_; }
    // The clock time at which the frame at `position` is due.
    double due(double position) const { return origin_ + position; }

  private:
    bool running_ = false;
    double origin_ = 0.0;  // clock time of position zero, while running
    double held_ = 0.0;    // position while stopped
};

// A frame due within this much is shown now rather than after another timer round.
constexpr double kEarly = 0.001;

enum class Action { wait, present, drop };

struct Decision {
    Action action;
    double wait = 0.0;  // seconds until the head is due, for Action::wait
};

// What to do at `now` with the oldest queued frame, due at `head_due`, when the frame after it
// (if already decoded) is due at `next_due`. A frame whose successor is due too is dropped: the
// successor supersedes it, so presentation catches up with the clock instead of falling behind.
Decision decide(double now, double head_due, std::optional<double> next_due);

// Whether a frame just decoded, due at `due` and shown for about `interval`, is too late to be
// worth converting: its time on screen is over before it could be shown.
bool too_late(double now, double due, double interval);

// Milliseconds to wait for a due time `seconds` away, for a millisecond timer: never zero, so
// that a frame due a little later does not spin the event loop.
int timer_delay_ms(double seconds);

// Whether the decoding thread converts a frame due at `due`: one that is not too late, or any
// frame once nothing was queued for a while (`last_queued` is the clock time of the last
// picture queued), so that a decoder slower than the video still shows pictures.
bool worth_converting(double now, double due, double interval, double last_queued);

}  // namespace video
