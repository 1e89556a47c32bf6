// What a decoded frame and a packet are for the decoding side (FFmpeg's, reference counted),
// and the scaler that makes pictures of frames. Needs libavutil, libavcodec's packets and
// libswscale, never a demuxer or a codec.
#pragma once

#include <cstdint>
#include <optional>

#include "geometry.hpp"
#include "pixels.hpp"

struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace video {

// A decoded frame shared between its holders (FFmpeg reference counting).
struct FrameRef {
    FrameRef() = default;
    explicit FrameRef(const AVFrame* frame);  // a new reference to `frame`
    FrameRef(FrameRef&& other) noexcept : frame(other.frame) { other.frame = nullptr; }
    FrameRef& operator=(FrameRef&& other) noexcept;
    FrameRef(const FrameRef&) = delete;
    FrameRef& operator=(const FrameRef&) = delete;
    ~FrameRef();
    explicit operator bool() const { return frame != nullptr; }
    AVFrame* frame = nullptr;
};

// A packet owned by whoever holds it.
struct PacketRef {
    PacketRef() = default;
    explicit PacketRef(AVPacket* packet) : packet(packet) {}  // takes it
    PacketRef(PacketRef&& other) noexcept : packet(other.packet) { other.packet = nullptr; }
    PacketRef& operator=(PacketRef&& other) noexcept;
    PacketRef(const PacketRef&) = delete;
    PacketRef& operator=(const PacketRef&) = delete;
    ~PacketRef();
    explicit operator bool() const { return packet != nullptr; }
    AVPacket* packet = nullptr;
};

// The converter's filter for a picture filter numbered as Pillow numbers them (NEAREST 0,
// LANCZOS 1, BILINEAR 2, BICUBIC 3, BOX 4, HAMMING 5; Hamming's window is the nearest to
// Lanczos'), or none for another number.
std::optional<int> scale_filter(long pillow_filter);
extern const int kDefaultScaleFilter;  // bilinear

// Scales decoded frames into pictures of a packed layout (`Packed::none`: RGBA), `pitch` bytes a
// row.
class Scaler {
  public:
    // `at_once`: each picture is wanted as soon as it can be made; its rows are spread over
    // threads as its size asks (scaling_threads), which wait with the converter between
    // pictures. Else one thread does them all, the least work.
    explicit Scaler(bool at_once = false) : at_once_(at_once) {}
    Scaler(const Scaler&) = delete;
    Scaler& operator=(const Scaler&) = delete;
    ~Scaler();
    void convert(const AVFrame* frame, Size size, Packed layout, std::uint8_t* out, int pitch);
    // The filter of the pictures converted from now on, one of the converter's SWS_ flags.
    void set_filter(int filter) { filter_ = filter; }

  private:
    const bool at_once_;
    int threads_ = 1;  // the converter's
    SwsContext* context_ = nullptr;
    int filter_ = kDefaultScaleFilter;
    // Source width, height, format; target width, height, format; filter.
    int key_[7] = {0, 0, 0, 0, 0, 0, 0};
    int colours_[2] = {-1, -1};  // the matrix and range set
};

}  // namespace video
