// What the decoding threads ask of a source and of its two decoders. The player's are FFmpeg's
// demuxer and codecs (decoder.hpp); the unit tests drive the decoding side with scripted ones.
// Each is used by one thread at a time: the reading thread has the source, the video thread the
// picture decoder, the sound thread the sound decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "frames.hpp"

struct AVFrame;
struct AVPacket;

namespace video {

// Asked while reading waits for the source and between FFmpeg's reads: true stops the read,
// which fails as interrupted. Called on the thread that reads.
using Interrupt = std::function<bool()>;

enum class Received { frame, again, end, error };

// Packets in, frames out; flushed after a request, drained at the end of a pass.
class PacketDecoder {
  public:
    virtual ~PacketDecoder() = default;
    // A packet for the decoder; false when the decoder refused it (damage).
    [[nodiscard]] virtual bool send(const AVPacket* packet) = 0;
    // No more packets: the decoder gives out what it holds, then Received::end.
    virtual void drain() = 0;
    virtual Received receive() = 0;
    // Forgets what is held, after a seek or at a restart: the next frame's time may be earlier.
    virtual void flush() = 0;
};

// The video stream's decoder: frames with their times in seconds from the first frame, never
// going back between two flushes.
class PictureDecoder : public PacketDecoder {
  public:
    // The frame last received and its time (the offset included).
    virtual const AVFrame* frame() const = 0;
    virtual double position() const = 0;
    // How long that frame lasts, in seconds, as its packet tells; 0 when unknown, or when its
    // time was mended (a break, damage): then only the next frame tells where it ends.
    virtual double duration() const = 0;
    // The nominal time between frames.
    virtual double interval() const = 0;
    // The frames of packets sent from now on that end before `position` (on the frames' time
    // line) may go undecoded where no other frame refers to them: a seek's way to its target.
    // Minus infinity (after the answer, while playing) decodes every frame.
    virtual void skip_before(double position) = 0;
    // Seconds added to every time from now on (looping: the length of the passes before).
    virtual void add_offset(double seconds) = 0;
    virtual double offset() const = 0;
};

// The sound stream's decoder, giving interleaved signed 16-bit samples at the output's rate and
// channel count.
class SoundDecoder : public PacketDecoder {
  public:
    // The output format; false when no converter can be made for it.
    [[nodiscard]] virtual bool set_output(int rate, int channels) = 0;
    // The block last received: `frames` frames of `samples`, and the stream time (seconds in the
    // stream's own time, NaN when unknown) of its first sample.
    virtual const std::int16_t* samples() const = 0;
    virtual std::size_t frames() const = 0;
    virtual double time() const = 0;
};

// A source of packets for the video and the sound stream, which can go back to a time or to its
// start.
class PacketSource {
  public:
    virtual ~PacketSource() = default;

    // Replaces the interrupt check (while no read runs).
    virtual void set_interrupt(Interrupt interrupt) = 0;
    // Degrees clockwise the pictures are turned.
    virtual int rotation() const = 0;
    // The nominal time between frames (none without a picture).
    virtual double interval() const = 0;
    virtual std::optional<double> duration() const = 0;
    virtual bool seekable() const = 0;

    // The picture's decoder; null for sound alone.
    virtual PictureDecoder* video() = 0;
    // The picture moves: false for a still or none, whose clip the sound times.
    virtual bool moving() const = 0;
    virtual SoundDecoder* audio() = 0;

    enum class Kind { video, audio };
    enum class Read { packet, end, interrupted };
    // The next packet of the video or the sound stream into `packet`, its kind in `kind`.
    // `end` at the end of the data and at damage the source cannot get past.
    virtual Read read(AVPacket* packet, Kind& kind) = 0;
    // Seconds on the picture time line of a sound timestamp / the end of a video packet.
    virtual double audio_seconds(std::int64_t ts) const = 0;
    virtual double video_seconds(std::int64_t ts) const = 0;

    // The time of the first key frame of the pictures after `position` seconds, as far as the
    // source knows (its index): infinity when the index lists none after it (the last span
    // runs to the end); none when the source has no index.
    virtual std::optional<double> next_key_frame(double position) const = 0;
    // Goes to the key frame at or before `position` seconds; false when the source cannot seek
    // or when interrupted (`interrupted`).
    virtual bool seek(double position) = 0;
    // Goes to the start of the data.
    virtual bool rewind() = 0;
    // Opens the source again, read from its start; false when it cannot, or when interrupted.
    virtual bool reopen() = 0;
    virtual bool interrupted() const = 0;

    // The sound packets read before the decoding side took the source (with the first frame).
    virtual std::deque<PacketRef> take_early_audio() = 0;
};

}  // namespace video
