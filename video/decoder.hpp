// One video source decoded with FFmpeg: the best video stream, frame after frame, converted to
// RGBA at any size. Knows nothing of Python or Tk; used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "geometry.hpp"

struct AVFrame;
struct SwsContext;

namespace video {

// A source that cannot be opened or decoded: what failed (`what`, `detail`), FFmpeg's reason,
// and the POSIX error number when the reason is one (a missing file: ENOENT), else 0.
// `interrupted`: the interrupt check stopped it, not the source.
class SourceError : public std::runtime_error {
  public:
    SourceError(std::string what, std::string detail, std::string reason, int error,
                bool interrupted)
        : std::runtime_error(what + ": " + reason),
          what_(std::move(what)),
          detail_(std::move(detail)),
          reason(std::move(reason)),
          error(error),
          interrupted(interrupted) {}
    // The message reads "<what> '<source>': <why>"; this is the why.
    std::string why() const { return detail_.empty() ? reason : detail_ + " (" + reason + ")"; }
    std::string what_;
    std::string detail_;
    std::string reason;
    int error;
    bool interrupted;
};

// Asked while reading waits for the source and between FFmpeg's reads: true stops the read,
// which fails as interrupted. Called on the thread that uses the decoder.
using Interrupt = std::function<bool()>;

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

// Converts decoded frames to tightly packed RGBA (pitch = width * 4).
class Scaler {
  public:
    Scaler() = default;
    Scaler(const Scaler&) = delete;
    Scaler& operator=(const Scaler&) = delete;
    ~Scaler();
    void convert(const AVFrame* frame, Size size, std::uint8_t* rgba);

  private:
    SwsContext* context_ = nullptr;
    int key_[5] = {0, 0, 0, 0, 0};  // source width, height, format; target width, height
};

class Decoder {
  public:
    // Opens `source` and decodes its first frame; throws SourceError. Local paths (and "file:"
    // URLs) are read through a descriptor of our own that `interrupt` can stop while it waits
    // (a FIFO without a writer); other protocols are stopped through FFmpeg's interrupt
    // callback.
    explicit Decoder(const std::string& source, Interrupt interrupt = {});
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder();

    Size coded_size() const { return coded_; }
    double aspect() const { return aspect_; }
    // The nominal time between frames, in seconds.
    double interval() const { return interval_; }

    // Replaces the interrupt check (while no read runs).
    void set_interrupt(Interrupt interrupt);

    // Decodes the next frame. False at the end of the stream, at damage that ends it early, and
    // when interrupted (`interrupted`; calling again carries on).
    bool next();
    // The frame from the last successful `next` (or the first frame), and its position in
    // seconds from the first frame.
    const AVFrame* frame() const;
    double position() const { return position_; }

    // Goes back to the first frame, decoded again; false when the source cannot seek, or when
    // interrupted.
    bool rewind();
    // Whether the last `next` or `rewind` failed because the interrupt check stopped it.
    bool interrupted() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    Size coded_;
    double aspect_ = 1.0;
    double interval_ = 1.0 / 25.0;
    double position_ = 0.0;
};

}  // namespace video
