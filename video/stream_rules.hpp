// Rules of a stream's decoding that need no decoder: plain C++, under unit tests.
#pragma once

#include <cmath>
#include <optional>

namespace video {

// Whether a packet that ends at `end` seconds moves the end of the clip: a time far past the
// `known` length is damage, not length.
inline bool plausible_end(double end, std::optional<double> known) {
    return std::isfinite(end) && (!known || end <= *known + 1.0);
}

// Counts the packets in a row that a decoder refused: damaged input ends its stream after
// `kMost` of them instead of spinning through garbage.
class RefusedPackets {
  public:
    static constexpr int kMost = 256;

    // After each send, whether the decoder took the packet; true once the stream counts as
    // ended (and from then on, until `reset`).
    [[nodiscard]] bool given_up_after(bool taken) {
        count_ = taken ? 0 : count_ + 1;
        return count_ >= kMost;
    }
    void reset() { count_ = 0; }

  private:
    int count_ = 0;
};

}  // namespace video
