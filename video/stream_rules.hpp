// Rules of a stream's decoding that need no decoder: plain C++, under unit tests.
#pragma once

namespace video {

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
