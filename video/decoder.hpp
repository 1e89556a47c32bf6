// One video source decoded with FFmpeg: the best video stream, frame after frame, converted to
// RGBA at any size. Knows nothing of Python or Tk; used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "geometry.hpp"

struct AVFrame;
struct SwsContext;

namespace video {

// A source that cannot be opened or decoded: what failed (`what`, `detail`), FFmpeg's reason,
// and the POSIX error number when the reason is one (a missing file: ENOENT), else 0.
class SourceError : public std::runtime_error {
  public:
    SourceError(std::string what, std::string detail, std::string reason, int error)
        : std::runtime_error(what + ": " + reason),
          what_(std::move(what)),
          detail_(std::move(detail)),
          reason(std::move(reason)),
          error(error) {}
    // The message for the source called `name`: what failed, the source, and why.
    std::string message(const std::string& name) const {
        std::string text = what_ + " '" + name + "': ";
        return text + (detail_.empty() ? reason : detail_ + " (" + reason + ")");
    }
    std::string what_;
    std::string detail_;
    std::string reason;
    int error;
};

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
    // Opens `source` and decodes its first frame; throws SourceError.
    explicit Decoder(const std::string& source);
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder();

    Size coded_size() const { return coded_; }
    double aspect() const { return aspect_; }
    // The nominal time between frames, in seconds.
    double interval() const { return interval_; }

    // Decodes the next frame. False at the end of the stream, and at damage that ends it early.
    bool next();
    // The frame from the last successful `next` (or the first frame), and its position in
    // seconds from the first frame.
    const AVFrame* frame() const;
    double position() const { return position_; }

    // Goes back to the first frame, decoded again; false when the source cannot seek.
    bool rewind();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    Size coded_;
    double aspect_ = 1.0;
    double interval_ = 1.0 / 25.0;
    double position_ = 0.0;
};

}  // namespace video
