// How late a sample handed to a PulseAudio server is heard, as the server reports it. SDL's
// pulseaudio driver tells no latency of its own; the server tells it for each playback stream
// (the stream's buffer and the sink's), to any client that asks. Asked forty times a second on
// a thread of its own, so that whoever reads it never waits for the server.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace video {

class PulseLatency {
  public:
    // Follows this process's playback stream named `stream` on the server SDL's driver uses
    // (the same environment names it); null when libpulse cannot start. Until the server has
    // answered, and when it has no such stream, there is no figure.
    static std::unique_ptr<PulseLatency> follow(const std::string& stream);
    PulseLatency(const PulseLatency&) = delete;
    PulseLatency& operator=(const PulseLatency&) = delete;
    // Disconnects: the thread has ended when this returns.
    ~PulseLatency();

    // Seconds from a sample's hand-over to its being heard: the mean of the latest reports (of
    // the last tenth of a second), for a sink's latency saws within its render step.
    std::optional<double> seconds() const;

  private:
    struct Link;
    explicit PulseLatency(std::unique_ptr<Link> link);
    std::unique_ptr<Link> link_;
};

}  // namespace video
