// When frames are shown: the presentation clock and the decisions taken against it. Times are
// seconds on a monotonic clock; positions are seconds from the first frame of the video.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

namespace video {

// Seconds on the monotonic clock that every time here is read from.
double monotonic_seconds();

// Maps stream positions to clock times while playing; holds the position while stopped.
class PlaybackClock {
  public:
    // Starts (or resumes) at `now` from the held position.
    void start(double now);
    // Stops at `now`, holding the position reached.
    void stop(double now);
    // Moves the held position (the clock must be stopped).
    void reset(double position = 0.0);
    // Moves the clock, running or not: `position` is due at `now`.
    void move(double position, double now);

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
// picture queued), so that a decoder slower than the video still shows pictures. While the
// clock stands (`running` false: paused, or a seek answered while paused) nothing is late.
bool worth_converting(double now, double due, double interval, double last_queued,
                      bool running = true);

// The end of the stream: the time at which the last frame, at `last_position`, leaves the
// screen, one nominal `interval` later. The last frame itself is never dropped for the end:
// it is the picture that stays.
double end_of_stream(double last_position, double interval);

// Where a pass of pictures ends when its sound ends at `sound_end` (0 without sound): the end of
// the stream, or the end of the sound where that outlasts the pictures, the last picture held
// while it plays on. Sound a hair longer (the rounding of two time bases) holds nothing.
struct PassEnd {
    double position = 0.0;
    bool hold = false;
};
PassEnd pass_end(double last_position, double interval, double sound_end);

// A seek to `target` that went `margin` seconds before it (0: to the target itself) and whose
// first frame came after the target, or none came, tries again this far before it: a second
// at first, then twice as far each time. None once the try went back past the start (a margin
// at or beyond the target): the source was read from its beginning.
std::optional<double> earlier_margin(double target, double margin);

// The index, from 0, of the frame of a clip at `rate` frames a second whose time is `position`:
// for a frame's own time (`own`) the nearest index, the time base's rounding aside; for another
// time (a seek's target) the frame at or before it, never past the last of a clip `length` long.
// 0 for an unknown rate.
long frame_index(double position, double rate, std::optional<double> length, bool own);

// At most one event per `interval` seconds; one that comes too soon is sent late, not lost.
class EventLimiter {
  public:
    explicit EventLimiter(double interval) : interval_(interval) {}
    // Seconds to wait before an event may go at `now`; 0 when it may go now.
    double wait(double now) const;
    void sent(double now) { last_ = now; }
    void forget() { last_ = -1e300; }

  private:
    double interval_;
    double last_ = -1e300;
};

// The latest reports of a latency, in seconds. Their mean, for a report taken at a random instant
// of a device's render step is off by up to the step, and their mean is not; their lowest, for
// reports that can only come late (read by a thread that was busy when they came).
class ReportedLatency {
  public:
    // Sums up the latest `kept` reports.
    explicit ReportedLatency(std::size_t kept) : latest_(std::max<std::size_t>(kept, 1)) {}
    void add(double seconds);
    std::optional<double> mean() const;
    std::optional<double> lowest() const;

  private:
    std::vector<double> latest_;
    std::size_t count_ = 0;  // reports ever added
};

// Where the latest pictures' time went, for measuring: each shown picture's position, the clock
// time it was due, the time the timer that showed it was asked for (none for a wake), the time
// the Tk thread showed it, the time its put to the X server was sent and the time the server said
// it had read the picture (none until then; none for a put that reads no shared memory).
// Tk thread only.
struct ShownTimes {
    double position = 0.0;
    double due = 0.0;
    std::optional<double> asked;
    double shown = 0.0;
    std::optional<double> put;
    std::optional<double> done;
};

class TimingLog {
  public:
    static constexpr std::size_t kKept = 4096;

    // Logs a picture shown; its ticket, for `put`.
    unsigned shown(const ShownTimes& times);
    // The put of the picture of `ticket` was done at `at`; only its first put counts.
    void put(unsigned ticket, double at);
    void done(unsigned ticket, double at);
    // The latest, oldest first.
    std::vector<ShownTimes> latest() const;
    void clear() {
        count_ = 0;
        display_ = ReportedLatency(kDisplayReports);
    }
    // How long after a picture is shown the X server has read it, as its completion events
    // tell: the lowest of the latest, for the Tk thread reads an event only once it waits for
    // events again; none until one has come.
    std::optional<double> display_latency() const { return display_.lowest(); }

  private:
    ShownTimes* find(unsigned ticket);

    std::vector<ShownTimes> kept_ = std::vector<ShownTimes>(kKept);
    unsigned count_ = 0;                                // logged since the last clear
    static constexpr std::size_t kDisplayReports = 16;  // half a second at 30 frames a second
    ReportedLatency display_{kDisplayReports};
};

}  // namespace video
