#include "decoder.hpp"

#include "local_source.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace video {

namespace {

// Packets in a row that the decoder refuses before the stream counts as ended: damaged input
// ends playback instead of spinning through garbage.
constexpr int kMaxBadPackets = 256;

// The buffer of our own I/O context: the size FFmpeg gives its file protocol.
constexpr int kInputBuffer = 32768;

std::string reason_of(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    if (av_strerror(code, text, sizeof text) < 0) return "error " + std::to_string(code);
    return text;
}

// The POSIX error number behind an FFmpeg error code, or 0 for FFmpeg's own codes.
int errno_of(int code) {
    return code < 0 && code > -4096 ? -code : 0;
}

[[noreturn]] void fail(const char* what, int code, const char* detail = "",
                       bool interrupted = false) {
    throw SourceError(what, detail, reason_of(code), errno_of(code), interrupted);
}

// The number stored in an enumeration field, read without assuming it is one of the names.
template <typename Enum>
int raw_value(const Enum& field) {
    static_assert(sizeof(Enum) == sizeof(int), "an int-sized enumeration");
    int value = 0;
    std::memcpy(&value, &field, sizeof value);
    return value;
}

}  // namespace

// -- FrameRef ---------------------------------------------------------------------------------

FrameRef::FrameRef(const AVFrame* source) : frame(av_frame_clone(source)) {}

FrameRef& FrameRef::operator=(FrameRef&& other) noexcept {
    if (this != &other) {
        av_frame_free(&frame);
        frame = other.frame;
        other.frame = nullptr;
    }
    return *this;
}

FrameRef::~FrameRef() {
    av_frame_free(&frame);
}

// -- Scaler -----------------------------------------------------------------------------------

Scaler::~Scaler() {
    sws_freeContext(context_);
}

void Scaler::convert(const AVFrame* frame, Size size, std::uint8_t* rgba) {
    const int key[5] = {frame->width, frame->height, frame->format, size.width, size.height};
    if (context_ == nullptr || !std::equal(key, key + 5, key_)) {
        context_ = sws_getCachedContext(
            context_, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
            size.width, size.height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        std::copy(key, key + 5, key_);
        if (context_ == nullptr) {
            std::fill(rgba, rgba + static_cast<std::size_t>(size.width) * size.height * 4, 0);
            return;
        }
    }
    // The frame's own colour matrix and range (tagged HD video is BT.709, JPEG-style video full
    // range); untagged video keeps the converter's default.
    const AVPixFmtDescriptor* format =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    if (format != nullptr && !(format->flags & AV_PIX_FMT_FLAG_RGB)) {
        const int full = raw_value(frame->color_range) == AVCOL_RANGE_JPEG ? 1 : 0;
        // Damaged input may carry numbers outside the enumeration: those count as untagged.
        const int tag = raw_value(frame->colorspace);
        const int space =
            tag == AVCOL_SPC_UNSPECIFIED || tag < 0 || tag >= AVCOL_SPC_NB ? SWS_CS_DEFAULT : tag;
        sws_setColorspaceDetails(context_, sws_getCoefficients(space), full,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }
    std::uint8_t* planes[4] = {rgba, nullptr, nullptr, nullptr};
    int pitches[4] = {size.width * 4, 0, 0, 0};
    sws_scale(context_, frame->data, frame->linesize, 0, frame->height, planes, pitches);
}

// -- Decoder ----------------------------------------------------------------------------------

struct Decoder::Impl {
    std::string source;
    Interrupt interrupt;
    std::unique_ptr<LocalSource> local;  // a local path, read through `input`
    AVIOContext* input = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;    // the current frame
    AVFrame* decoded = nullptr;  // scratch for the frame being received
    int stream = -1;
    AVRational time_base{1, 1};
    std::int64_t origin = AV_NOPTS_VALUE;  // timestamp of the first frame
    double length = 0.0;                   // seconds, when the container knows it
    double shift = 0.0;                    // seconds taken off the timestamps after breaks in them
    double max_step = 0.0;                 // the longest step between frames that is not a break
    bool draining = false;
    int last_error = 0;
    bool cut = false;          // a read was stopped by the interrupt check
    bool interrupted = false;  // the last next or rewind failed for that

    ~Impl() {
        av_frame_free(&decoded);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (input != nullptr) av_freep(&input->buffer);
        avio_context_free(&input);
    }

    bool stop() {
        if (!interrupt || !interrupt()) return false;
        cut = true;
        return true;
    }

    // FFmpeg's interrupt callback, for the protocols it reads itself.
    static int on_interrupt(void* opaque) { return static_cast<Impl*>(opaque)->stop() ? 1 : 0; }

    static int on_read(void* opaque, std::uint8_t* data, int size) {
        Impl& d = *static_cast<Impl*>(opaque);
        const long count = d.local->read(data, size, [&d] { return d.stop(); });
        if (count > 0) return static_cast<int>(count);
        if (count == 0) return AVERROR_EOF;
        if (count == LocalSource::kStopped) return AVERROR_EXIT;
        return AVERROR(static_cast<int>(-count));
    }

    static std::int64_t on_seek(void* opaque, std::int64_t offset, int whence) {
        Impl& d = *static_cast<Impl*>(opaque);
        if (whence & AVSEEK_SIZE) return d.local->size();
        return d.local->seek(offset, whence & ~AVSEEK_FORCE);
    }

    // Gives the format context an I/O context of our own when `source` is what FFmpeg's file
    // protocol would read: a plain path or a "file:" URL. A path that does not exist is left to
    // FFmpeg, which also knows numbered picture sequences.
    void open_local() {
        const char* protocol = avio_find_protocol_name(source.c_str());
        if (protocol == nullptr || std::strcmp(protocol, "file") != 0) return;
        const char* path = source.c_str();
        av_strstart(path, "file:", &path);
        int error = 0;
        local = LocalSource::open(path, error);
        if (!local) {
            if (error == ENOENT) return;
            fail("Cannot open video", AVERROR(error));
        }
        auto* buffer = static_cast<unsigned char*>(av_malloc(kInputBuffer));
        if (buffer != nullptr) {
            input = avio_alloc_context(buffer, kInputBuffer, 0, this, &Impl::on_read, nullptr,
                                       local->seekable() ? &Impl::on_seek : nullptr);
        }
        if (input == nullptr) {
            av_free(buffer);
            fail("Cannot open video", AVERROR(ENOMEM));
        }
        format->pb = input;
    }

    // After an interrupted read FFmpeg's reader counts as failed: reading may go on.
    void resume() {
        if (cut && format != nullptr && format->pb != nullptr) {
            format->pb->eof_reached = 0;
            format->pb->error = 0;
        }
        cut = false;
        interrupted = false;
    }
};

Decoder::Decoder(const std::string& source, Interrupt interrupt) : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    d.source = source;
    d.interrupt = std::move(interrupt);
    d.format = avformat_alloc_context();
    if (d.format == nullptr) fail("Cannot open video", AVERROR(ENOMEM));
    d.format->interrupt_callback = {&Impl::on_interrupt, &d};
    d.open_local();
    int code = avformat_open_input(&d.format, source.c_str(), nullptr, nullptr);
    if (code < 0) fail("Cannot open video", code, "", d.cut);
    code = avformat_find_stream_info(d.format, nullptr);
    if (code < 0 || d.cut) fail("Cannot read video", code < 0 ? code : AVERROR_EXIT, "", d.cut);

    const AVCodec* codec = nullptr;
    d.stream = av_find_best_stream(d.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (d.stream == AVERROR_STREAM_NOT_FOUND) fail("Cannot play", d.stream, "no video stream");
    if (d.stream < 0) fail("Cannot play", d.stream, "no decoder for its video stream");
    for (unsigned i = 0; i < d.format->nb_streams; ++i)
        if (static_cast<int>(i) != d.stream) d.format->streams[i]->discard = AVDISCARD_ALL;

    AVStream* stream = d.format->streams[d.stream];
    d.time_base = stream->time_base;
    d.codec = avcodec_alloc_context3(codec);
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    d.decoded = av_frame_alloc();
    if (d.codec == nullptr || d.packet == nullptr || d.frame == nullptr || d.decoded == nullptr)
        fail("Cannot play", AVERROR(ENOMEM));
    code = avcodec_parameters_to_context(d.codec, stream->codecpar);
    if (code < 0) fail("Cannot play", code);
    d.codec->thread_count =
        decoding_threads({stream->codecpar->width, stream->codecpar->height}, av_cpu_count());
    d.codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    code = avcodec_open2(d.codec, codec, nullptr);
    if (code < 0) fail("Cannot decode video", code);

    const AVRational rate = av_guess_frame_rate(d.format, stream, nullptr);
    if (rate.num > 0 && rate.den > 0) interval_ = av_q2d(av_inv_q(rate));
    // Containers whose timestamps may jump (broadcast streams) get a short bound, as do damaged
    // ones: a single wild timestamp would otherwise hold the picture for that long.
    d.max_step = (d.format->iformat->flags & AVFMT_TS_DISCONT) ? 10.0 : 3600.0;
    if (d.format->duration > 0) d.length = d.format->duration / static_cast<double>(AV_TIME_BASE);

    if (!next()) {
        if (d.interrupted) fail("Cannot decode video", AVERROR_EXIT, "", true);
        fail("Cannot decode video", d.last_error < 0 ? d.last_error : AVERROR_INVALIDDATA,
             "no frame could be decoded");
    }
    coded_ = {d.frame->width, d.frame->height};
    AVRational sar = av_guess_sample_aspect_ratio(d.format, stream, d.frame);
    aspect_ = display_aspect(coded_, sar.num, sar.den);
}

Decoder::~Decoder() = default;

const AVFrame* Decoder::frame() const {
    return impl_->frame;
}

void Decoder::set_interrupt(Interrupt interrupt) {
    impl_->interrupt = std::move(interrupt);
}

bool Decoder::interrupted() const {
    return impl_->interrupted;
}

bool Decoder::next() {
    Impl& d = *impl_;
    d.resume();
    int bad_packets = 0;
    for (;;) {
        int code = avcodec_receive_frame(d.codec, d.decoded);
        if (code == 0) {
            if (d.decoded->width <= 0 || d.decoded->height <= 0) {
                av_frame_unref(d.decoded);
                continue;
            }
            const std::int64_t ts = d.decoded->best_effort_timestamp;
            double position = position_ + interval_;
            if (ts != AV_NOPTS_VALUE) {
                if (d.origin == AV_NOPTS_VALUE) d.origin = ts;
                position = av_q2d(d.time_base) * static_cast<double>(ts - d.origin) - d.shift;
            } else if (d.origin == AV_NOPTS_VALUE) {
                position = 0.0;
            }
            const bool first = d.frame->data[0] == nullptr;
            // A step beyond the bound, forward or back, is a break: carry on from the last frame.
            if (!first && std::abs(position - position_) > d.max_step) {
                d.shift += position - (position_ + interval_);
                position = position_ + interval_;
            }
            // A timestamp far past the known end is damage: playback would stall waiting for it.
            if (d.length > 0.0 && position > d.length + 1.0) position = position_ + interval_;
            // Frames never go back in time: damaged timestamps must not reorder the schedule.
            position_ = first ? std::max(position, 0.0) : std::max(position, position_);
            av_frame_unref(d.frame);
            av_frame_move_ref(d.frame, d.decoded);
            return true;
        }
        if (code == AVERROR_EOF) return false;
        if (code != AVERROR(EAGAIN)) {
            d.last_error = code;
            return false;
        }
        if (d.draining) return false;

        code = av_read_frame(d.format, d.packet);
        if (code < 0 && d.cut) {
            // Stopped while waiting for the source: not its end; the next call reads on.
            d.interrupted = true;
            return false;
        }
        if (code < 0) {
            // The end of the data, or damage the demuxer cannot get past: what the decoder
            // still holds comes out, then the stream ends.
            if (code != AVERROR_EOF) d.last_error = code;
            d.draining = true;
            avcodec_send_packet(d.codec, nullptr);
            continue;
        }
        if (d.packet->stream_index != d.stream) {
            av_packet_unref(d.packet);
            continue;
        }
        code = avcodec_send_packet(d.codec, d.packet);
        av_packet_unref(d.packet);
        if (code < 0 && code != AVERROR(EAGAIN)) {
            d.last_error = code;
            if (++bad_packets >= kMaxBadPackets) {
                d.draining = true;
                avcodec_send_packet(d.codec, nullptr);
            }
        } else {
            bad_packets = 0;
        }
    }
}

bool Decoder::rewind() {
    Impl& d = *impl_;
    d.resume();
    AVStream* stream = d.format->streams[d.stream];
    const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    if (av_seek_frame(d.format, d.stream, start, AVSEEK_FLAG_BACKWARD) < 0) {
        d.interrupted = d.cut;
        return false;
    }
    avcodec_flush_buffers(d.codec);
    d.draining = false;
    d.shift = 0.0;
    av_frame_unref(d.frame);
    position_ = 0.0;
    return next();
}

}  // namespace video
