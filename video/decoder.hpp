// One video source read with FFmpeg: its demuxer, the decoder of its best video stream and of
// its default sound stream (what stream_source.hpp asks of them), sound converted to signed
// 16-bit samples. Knows nothing of Python, Tk or threads: each part is used by one thread at a
// time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "errors.hpp"
#include "geometry.hpp"
#include "pixels.hpp"
#include "stream_source.hpp"

struct AVFrame;
struct AVPacket;
struct AVCodec;
struct AVCodecContext;
struct AVCodec;
struct AVStream;
struct SwrContext;

namespace video {

// Tags (title, artist, ...) as the container has them, in its order.
using Tags = std::vector<std::pair<std::string, std::string>>;

// What the decoders of both streams share: packets in, frames out, flushed after a seek's
// serial, drained at the end. Takes the codec context, and throws SourceError without memory.
class StreamDecoder {
  public:
    explicit StreamDecoder(AVCodecContext* codec);
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;
    ~StreamDecoder();

    // A packet for the decoder; false when the decoder refused it (damage).
    [[nodiscard]] bool send(const AVPacket* packet);
    // No more packets: the decoder gives out what it holds, then Received::end.
    void drain();

  protected:
    // The next decoded frame into `decoded_`, or why there is none.
    Received next();
    // Forgets what the decoder holds.
    void flush_codec();

    AVCodecContext* codec_;
    AVFrame* decoded_;
};

// The video stream's decoder and the times of its frames: seconds from the first frame, never
// going back between two flushes, breaks in the timestamps closed up.
class VideoCodec final : public StreamDecoder, public PictureDecoder {
  public:
    VideoCodec(AVCodecContext* codec, double time_base, double interval, double length,
               bool discontinuous);
    ~VideoCodec() override;

    [[nodiscard]] bool send(const AVPacket* packet) override;
    void drain() override { StreamDecoder::drain(); }
    Received receive() override;
    void flush() override;
    void skip_before(double position) override { skip_before_ = position; }
    void add_offset(double seconds) override { offset_ += seconds; }
    double offset() const override { return offset_; }

    const AVFrame* frame() const override { return frame_; }
    double position() const override { return position_; }
    double duration() const override { return duration_; }
    // The first frame's timestamp, in the stream's time base; unknown before it.
    std::optional<std::int64_t> origin() const { return origin_; }
    double interval() const override { return interval_; }

  private:
    AVFrame* frame_;
    const double time_base_;
    const double interval_;
    const double length_;
    const double max_step_;  // the longest step between frames that is not a break
    std::optional<std::int64_t> origin_;
    double shift_ = 0.0;  // seconds taken off the timestamps after breaks in them
    double offset_ = 0.0;
    double position_ = 0.0;
    double duration_ = 0.0;
    double skip_before_ = -std::numeric_limits<double>::infinity();
    bool first_ = true;
};

// The sound stream's decoder and converter to interleaved signed 16-bit samples at the rate and
// channel count of the device.
class AudioCodec final : public StreamDecoder, public SoundDecoder {
  public:
    AudioCodec(AVCodecContext* codec, double time_base);
    ~AudioCodec() override;

    [[nodiscard]] bool send(const AVPacket* packet) override { return StreamDecoder::send(packet); }
    void drain() override { StreamDecoder::drain(); }
    [[nodiscard]] bool set_output(int rate, int channels) override;
    // Decodes and converts the next block.
    Received receive() override;
    void flush() override;

    const std::int16_t* samples() const override { return samples_.data(); }
    std::size_t frames() const override { return frames_; }
    double time() const override { return time_; }
    int rate() const;
    int channels() const;

  private:
    SwrContext* resampler_ = nullptr;
    const double time_base_;
    int out_rate_ = 0;
    int out_channels_ = 0;
    std::vector<std::int16_t> samples_;
    std::size_t frames_ = 0;
    double time_ = 0.0;
    int key_[3] = {0, 0, 0};  // input rate, channels, format of the converter
};

// The sound stream as it claims to be; `error` says why it cannot be played (a damaged
// stream), empty when it can.
struct AudioInfo {
    int rate = 0;
    int channels = 0;
    std::string codec;
    std::string error;
};

class Source final : public PacketSource {
  public:
    // Opens `location`, its video and sound decoders, and decodes the first frame; throws
    // SourceError. Local paths (and "file:" URLs) are read through a descriptor of our own that
    // `interrupt` can stop while it waits (a FIFO without a writer); other protocols are stopped
    // through FFmpeg's interrupt callback.
    explicit Source(const std::string& location, Interrupt interrupt = {});
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source() override;

    // Replaces the interrupt check (while no read runs).
    void set_interrupt(Interrupt interrupt) override;

    Size coded_size() const { return coded_; }
    double aspect() const { return aspect_; }  // before the turn
    int rotation() const override { return rotation_; }
    // The nominal time between frames (none without a picture).
    double interval() const override { return video_ ? video_->interval() : 0.0; }
    // Frames a second as the stream tells; 0 when unknown, and for a still.
    double frame_rate() const { return frame_rate_; }
    // The video stream's average frame rate as a fraction; 0/1 when unknown, and for a still.
    int average_rate_num() const { return average_rate_num_; }
    int average_rate_den() const { return average_rate_den_; }
    // Read once when opened: nothing reads the demuxer's state from another thread later.
    const Tags& tags() const { return tags_; }
    // The only picture is a still (a cover, an attached picture): the sound times the clip,
    // and no video packet is read after the first frame.
    bool still() const { return still_; }
    std::optional<double> duration() const override { return duration_; }
    std::string video_codec() const { return video_codec_; }
    const std::optional<AudioInfo>& audio_info() const { return audio_info_; }
    bool seekable() const override;

    // The picture's decoder; null for sound alone.
    VideoCodec* video() override { return video_.get(); }
    // The picture is a still, or there is none: the sound times the clip.
    bool moving() const override { return video_ && !still_; }
    AudioCodec* audio() override { return audio_.get(); }

    // The next packet of the video or the sound stream into `packet`, its kind in `kind`.
    // `end` at the end of the data and at damage the demuxer cannot get past.
    Read read(AVPacket* packet, Kind& kind) override;
    // Seconds on the picture time line of a sound timestamp / the end of a video packet.
    double audio_seconds(std::int64_t ts) const override;
    double video_seconds(std::int64_t ts) const override;

    // Goes to the key frame at or before `position` seconds; false when the source cannot seek
    // or when interrupted (`interrupted`).
    std::optional<double> next_key_frame(double position) const override;
    bool seek(double position) override;
    // Goes to the start of the data: the first byte where the demuxer finds its way from any
    // byte (transport and program streams, raw streams), else the first key frame.
    bool rewind() override;
    // Opens the source again, read from its start; false when it cannot be opened, holds other
    // streams than before, or when interrupted.
    bool reopen() override;
    bool interrupted() const override;

    // The sound packets read while the first frame was decoded.
    std::deque<PacketRef> take_early_audio() override;

  private:
    void open_video(AVStream* stream, const AVCodec* codec, double length);
    // Opens the decoder of the sound stream (its claimed format checked first) and tells what
    // it is in `audio_info_`; with a picture, a stream that cannot be played is discarded.
    void open_sound(AVStream* sound, const AVCodec* codec);
    void first_frame();  // decodes it, keeping the sound read meanwhile
    // The demuxer passes over the streams that are not played.
    void discard_others();

    struct Demuxer;

    std::string location_;
    Interrupt interrupt_;
    std::unique_ptr<Demuxer> demuxer_;
    std::unique_ptr<VideoCodec> video_;
    std::unique_ptr<AudioCodec> audio_;
    std::deque<PacketRef> early_audio_;
    int video_stream_ = -1;
    int audio_stream_ = -1;
    double video_base_ = 0.0;
    double audio_base_ = 0.0;
    int video_codec_id_ = 0;
    int audio_codec_id_ = 0;
    Size coded_;
    double aspect_ = 1.0;
    int rotation_ = 0;
    std::optional<double> duration_;
    double frame_rate_ = 0.0;
    int average_rate_num_ = 0;
    int average_rate_den_ = 1;
    Tags tags_;
    bool still_ = false;
    bool shown_still_ = false;     // its frame is decoded: its packets are passed over
    double origin_seconds_ = 0.0;  // stream time of position zero
    std::string video_codec_;
    std::optional<AudioInfo> audio_info_;
};

}  // namespace video
