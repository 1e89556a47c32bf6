#include "decoder.hpp"

#include "audio.hpp"
#include "local_source.hpp"
#include "source_rules.hpp"
#include "stream_rules.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/rational.h>
#include <libswresample/swresample.h>
}

namespace video {

namespace {

// Sound packets kept while the first frame is decoded; beyond that the sound starts later.
constexpr std::size_t kMaxEarlyAudio = 4096;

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

}  // namespace

// -- StreamDecoder ----------------------------------------------------------------------------

StreamDecoder::StreamDecoder(AVCodecContext* codec) : codec_(codec), decoded_(av_frame_alloc()) {
    if (decoded_ == nullptr) {
        avcodec_free_context(&codec_);
        fail("Cannot play", AVERROR(ENOMEM));
    }
}

StreamDecoder::~StreamDecoder() {
    av_frame_free(&decoded_);
    avcodec_free_context(&codec_);
}

bool StreamDecoder::send(const AVPacket* packet) {
    const int code = avcodec_send_packet(codec_, packet);
    return code >= 0 || code == AVERROR(EAGAIN) || code == AVERROR_EOF;
}

void StreamDecoder::drain() {
    // Refused only when already draining: nothing more to do either way.
    static_cast<void>(avcodec_send_packet(codec_, nullptr));
}

Received StreamDecoder::next() {
    const int code = avcodec_receive_frame(codec_, decoded_);
    if (code == AVERROR(EAGAIN)) return Received::again;
    if (code == AVERROR_EOF) return Received::end;
    if (code < 0) return Received::error;
    return Received::frame;
}

void StreamDecoder::flush_codec() {
    avcodec_flush_buffers(codec_);
}

// -- VideoCodec -------------------------------------------------------------------------------

VideoCodec::VideoCodec(AVCodecContext* codec, double time_base, double interval, double length,
                       bool discontinuous)
    : StreamDecoder(codec),
      frame_(av_frame_alloc()),
      time_base_(time_base),
      interval_(interval),
      length_(length),
      // Containers whose timestamps may jump (broadcast streams) get a short bound, as do
      // damaged ones: a single wild timestamp would otherwise hold the picture for that long.
      max_step_(discontinuous ? 10.0 : 3600.0) {
    if (frame_ == nullptr) fail("Cannot play", AVERROR(ENOMEM));
}

VideoCodec::~VideoCodec() {
    av_frame_free(&frame_);
}

bool VideoCodec::send(const AVPacket* packet) {
    // Decided packet by packet: the codec's threads take the setting with each packet.
    bool skip = false;
    if (packet != nullptr && packet->pts != AV_NOPTS_VALUE && origin_ &&
        skip_before_ > -std::numeric_limits<double>::infinity()) {
        const std::int64_t ticks = packet->duration > 0 ? packet->duration : 0;
        const double end = time_base_ * static_cast<double>(packet->pts + ticks - *origin_) -
                           shift_ + offset_ + (ticks > 0 ? 0.0 : interval_);
        skip = end < skip_before_;
    }
    codec_->skip_frame = skip ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    return StreamDecoder::send(packet);
}

Received VideoCodec::receive() {
    for (;;) {
        const Received got = next();
        if (got != Received::frame) return got;
        if (decoded_->width <= 0 || decoded_->height <= 0) {
            av_frame_unref(decoded_);
            continue;
        }
        const std::int64_t ts = decoded_->best_effort_timestamp;
        double position = position_ + interval_;
        if (ts != AV_NOPTS_VALUE) {
            if (!origin_) origin_ = ts;
            position = time_base_ * static_cast<double>(ts - *origin_) - shift_ + offset_;
        } else if (!origin_) {
            // A stream without timestamps (raw H.264, HEVC): timed by its frame rate.
            position = first_ ? offset_ : position_ + interval_;
        }
        // A step beyond the bound, forward or back, is a break: carry on from the last frame.
        bool mended = ts == AV_NOPTS_VALUE;
        if (!first_ && std::abs(position - position_) > max_step_) {
            shift_ += position - (position_ + interval_);
            position = position_ + interval_;
            mended = true;
        }
        // A timestamp far past the known end is damage: playback would stall waiting for it.
        if (length_ > 0.0 && position - offset_ > length_ + 1.0 && !first_) {
            position = position_ + interval_;
            mended = true;
        }
        // Frames never go back in time: damaged timestamps must not reorder the schedule.
        const double timed = position;
        position_ = first_ ? std::max(position, offset_) : std::max(position, position_);
        first_ = false;
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
        const std::int64_t ticks = decoded_->duration;
#else
        const std::int64_t ticks = decoded_->pkt_duration;
#endif
        duration_ = ticks > 0 && !mended && position_ == timed
                        ? time_base_ * static_cast<double>(ticks)
                        : 0.0;
        av_frame_unref(frame_);
        av_frame_move_ref(frame_, decoded_);
        return Received::frame;
    }
}

void VideoCodec::flush() {
    flush_codec();
    shift_ = 0.0;
    first_ = true;
}

// -- AudioCodec -------------------------------------------------------------------------------

AudioCodec::AudioCodec(AVCodecContext* codec, double time_base)
    : StreamDecoder(codec), time_base_(time_base) {}

AudioCodec::~AudioCodec() {
    swr_free(&resampler_);
}

int AudioCodec::rate() const {
    return codec_->sample_rate;
}

int AudioCodec::channels() const {
    return codec_->ch_layout.nb_channels;
}

bool AudioCodec::set_output(int rate, int channels) {
    if (rate <= 0 || channels <= 0) return false;
    out_rate_ = rate;
    out_channels_ = channels;
    swr_free(&resampler_);
    std::fill(key_, key_ + 3, 0);
    return true;
}

Received AudioCodec::receive() {
    for (;;) {
        const Received got = next();
        if (got != Received::frame) return got;
        const int channels = decoded_->ch_layout.nb_channels;
        // Damage may claim another format mid-way; what no device plays is dropped.
        if (decoded_->nb_samples <= 0 || !playable_sound(decoded_->sample_rate, channels) ||
            out_rate_ <= 0) {
            av_frame_unref(decoded_);
            continue;
        }
        // A converter for what this frame holds: damaged streams change format mid-way.
        const int key[3] = {decoded_->sample_rate, channels, decoded_->format};
        if (resampler_ == nullptr || !std::equal(key, key + 3, key_)) {
            swr_free(&resampler_);
            AVChannelLayout in_layout;
            if (decoded_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                av_channel_layout_default(&in_layout, channels);
            else if (av_channel_layout_copy(&in_layout, &decoded_->ch_layout) < 0)
                av_channel_layout_default(&in_layout, channels);
            AVChannelLayout out_layout;
            av_channel_layout_default(&out_layout, out_channels_);
            const int made = swr_alloc_set_opts2(
                &resampler_, &out_layout, AV_SAMPLE_FMT_S16, out_rate_, &in_layout,
                static_cast<AVSampleFormat>(decoded_->format), decoded_->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&in_layout);
            av_channel_layout_uninit(&out_layout);
            if (made < 0 || swr_init(resampler_) < 0) {
                swr_free(&resampler_);
                av_frame_unref(decoded_);
                continue;
            }
            std::copy(key, key + 3, key_);
        }
        const int room = swr_get_out_samples(resampler_, decoded_->nb_samples);
        if (room <= 0) {
            av_frame_unref(decoded_);
            continue;
        }
        samples_.resize(static_cast<std::size_t>(room) * out_channels_);
        std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(samples_.data())};
        const int converted = swr_convert(resampler_, out, room,
                                          const_cast<const std::uint8_t**>(decoded_->extended_data),
                                          decoded_->nb_samples);
        const std::int64_t ts = decoded_->best_effort_timestamp;
        time_ = ts == AV_NOPTS_VALUE ? std::numeric_limits<double>::quiet_NaN()
                                     : time_base_ * static_cast<double>(ts);
        av_frame_unref(decoded_);
        if (converted <= 0) continue;
        frames_ = static_cast<std::size_t>(converted);
        return Received::frame;
    }
}

void AudioCodec::flush() {
    flush_codec();
    if (resampler_ != nullptr) swr_init(resampler_);  // drops what it held back
}

// -- Source -----------------------------------------------------------------------------------

// The format context with its input: what opening the source again replaces.
struct Source::Demuxer {
    std::string location;
    Interrupt* interrupt;
    std::unique_ptr<LocalSource> local;  // a local path, read through `input`
    AVIOContext* input = nullptr;
    AVFormatContext* format = nullptr;
    AVPacket* scratch = nullptr;
    bool cut = false;          // a read was stopped by the interrupt check
    bool interrupted = false;  // the last read or seek failed for that

    ~Demuxer() {
        av_packet_free(&scratch);
        avformat_close_input(&format);
        if (input != nullptr) av_freep(&input->buffer);
        avio_context_free(&input);
    }

    bool stop() {
        if (!*interrupt || !(*interrupt)()) return false;
        cut = true;
        return true;
    }

    // FFmpeg's interrupt callback, for the protocols it reads itself.
    static int on_interrupt(void* opaque) { return static_cast<Demuxer*>(opaque)->stop() ? 1 : 0; }

    static int on_read(void* opaque, std::uint8_t* data, int size) {
        Demuxer& d = *static_cast<Demuxer*>(opaque);
        const long count = d.local->read(data, size, [&d] { return d.stop(); });
        if (count > 0) return static_cast<int>(count);
        if (count == 0) return AVERROR_EOF;
        if (count == LocalSource::kStopped) return AVERROR_EXIT;
        return AVERROR(static_cast<int>(-count));
    }

    static std::int64_t on_seek(void* opaque, std::int64_t offset, int whence) {
        Demuxer& d = *static_cast<Demuxer*>(opaque);
        if (whence & AVSEEK_SIZE) return d.local->size();
        return d.local->seek(offset, whence & ~AVSEEK_FORCE);
    }

    // Gives the format context an I/O context of our own for a local path (a plain path or a
    // "file:" URL). A path that does not exist is left to FFmpeg, which also knows numbered
    // picture sequences.
    void open_local() {
        const char* path = location.c_str();
        av_strstart(path, "file:", &path);
        try {
            local = LocalSource::open(path);
        } catch (const SourceError& error) {
            if (error.error == ENOENT) return;
            fail("Cannot open video", AVERROR(error.error));  // in FFmpeg's words, as elsewhere
        }
        auto* buffer = static_cast<unsigned char*>(av_malloc(kInputBuffer));
        if (buffer != nullptr) {
            input = avio_alloc_context(buffer, kInputBuffer, 0, this, &Demuxer::on_read, nullptr,
                                       local->seekable() ? &Demuxer::on_seek : nullptr);
        }
        if (input == nullptr) {
            av_free(buffer);
            fail("Cannot open video", AVERROR(ENOMEM));
        }
        format->pb = input;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;  // ours to free, also if the open never comes
    }

    // A local description that names other sources would have FFmpeg open them: a playlist
    // or a manifest reaches its servers, a session description binds sockets and waits.
    static void refuse_playlist(const AVInputFormat* demuxer) {
        if (demuxer == nullptr || !names_other_sources(demuxer->name)) return;
        SourceError error("Cannot open video:", "",
                          "is a playlist: it names other sources, which are not played", 0, false);
        error.continues = true;
        throw error;
    }

    // Opens the source and reads its stream information; throws SourceError. A local file is
    // read as a file only and its format probed here, before any demuxer opens; a network URL
    // only through its own scheme's protocols.
    void open() {
        const SourceRule rule = rule_for(location);
        if (rule.kind == SourceRule::Kind::refused)
            throw SourceError("Cannot open video", "", rule.refusal, 0, false);
        format = avformat_alloc_context();
        scratch = av_packet_alloc();
        if (format == nullptr || scratch == nullptr) fail("Cannot open video", AVERROR(ENOMEM));
        format->interrupt_callback = {&Demuxer::on_interrupt, this};
        const AVInputFormat* demuxer = nullptr;
        if (rule.kind == SourceRule::Kind::local) {
            open_local();
            if (input != nullptr) {
                const int code =
                    av_probe_input_buffer2(input, &demuxer, location.c_str(), format, 0, 0);
                if (code < 0) fail("Cannot open video", code, "", cut);
                refuse_playlist(demuxer);
            }
        }
        AVDictionary* options = nullptr;
        if (av_dict_set(&options, "protocol_whitelist", rule.protocols.c_str(), 0) < 0) {
            av_dict_free(&options);
            fail("Cannot open video", AVERROR(ENOMEM));
        }
        int code = avformat_open_input(&format, location.c_str(), demuxer, &options);
        av_dict_free(&options);
        if (code < 0) fail("Cannot open video", code, "", cut);
        // Also where FFmpeg opened the path itself.
        if (rule.kind == SourceRule::Kind::local) refuse_playlist(format->iformat);
        code = avformat_find_stream_info(format, nullptr);
        if (code < 0 || cut) fail("Cannot read video", code < 0 ? code : AVERROR_EXIT, "", cut);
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

namespace {

AVCodecContext* open_codec(AVStream* stream, const AVCodec* codec, int threads) {
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr) fail("Cannot play", AVERROR(ENOMEM));
    int code = avcodec_parameters_to_context(context, stream->codecpar);
    if (code >= 0) {
        context->pkt_timebase = stream->time_base;
        context->thread_count = threads;
        if (threads > 1) context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        code = avcodec_open2(context, codec, nullptr);
    }
    if (code < 0) {
        avcodec_free_context(&context);
        fail(stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? "Cannot decode video"
                                                                : "Cannot play",
             code);
    }
    return context;
}

}  // namespace

Source::Source(const std::string& location, Interrupt interrupt)
    : location_(location), interrupt_(std::move(interrupt)) {
    demuxer_ = std::make_unique<Demuxer>();
    demuxer_->location = location;
    demuxer_->interrupt = &interrupt_;
    demuxer_->open();
    AVFormatContext* format = demuxer_->format;

    const AVCodec* codec = nullptr;
    video_stream_ = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    // A moving picture before a cover, where a file has both.
    const auto cover = [&](int index) {
        return format->streams[index]->disposition & AV_DISPOSITION_ATTACHED_PIC;
    };
    for (unsigned i = 0; video_stream_ >= 0 && cover(video_stream_) && i < format->nb_streams;
         ++i) {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !cover(i) &&
            avcodec_find_decoder(format->streams[i]->codecpar->codec_id) != nullptr)
            video_stream_ =
                av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, static_cast<int>(i), -1, &codec, 0);
    }
    if (video_stream_ < 0 && video_stream_ != AVERROR_STREAM_NOT_FOUND)
        fail("Cannot play", video_stream_, "no decoder for its video stream");
    if (video_stream_ < 0) video_stream_ = -1;  // sound alone
    // The sound that goes with the picture; a sound stream that cannot be decoded is no sound,
    // unless it is all there is.
    const AVCodec* audio_codec = nullptr;
    const int audio =
        av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, video_stream_, &audio_codec, 0);
    if (video_stream_ < 0 && audio == AVERROR_STREAM_NOT_FOUND)
        fail("Cannot play", audio, "no video or sound stream");
    if (video_stream_ < 0 && audio < 0) fail("Cannot play", audio, "no decoder for its sound");
    audio_stream_ = audio >= 0 ? audio : -1;
    discard_others();
    const double length =
        format->duration > 0 ? format->duration / static_cast<double>(AV_TIME_BASE) : 0.0;
    if (video_stream_ >= 0) {
        still_ = cover(video_stream_);
        open_video(format->streams[video_stream_], codec, length);
    }
    if (audio_stream_ >= 0) open_sound(format->streams[audio_stream_], audio_codec);
    if (video_) first_frame();
    // The length from the first frame (a still's: from the start) to the end the container
    // tells.
    const double start =
        format->start_time != AV_NOPTS_VALUE ? format->start_time / double(AV_TIME_BASE) : 0;
    origin_seconds_ =
        video_ && video_->origin() && !still_ ? video_base_ * *video_->origin() : start;
    if (format->duration > 0) duration_ = std::max(0.0, start + length - origin_seconds_);
    shown_still_ = still_;
    for (const AVDictionaryEntry* tag = nullptr;
         (tag = av_dict_get(format->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)) != nullptr;)
        tags_.emplace_back(tag->key, tag->value);
}

void Source::open_video(AVStream* stream, const AVCodec* codec, double length) {
    AVFormatContext* format = demuxer_->format;
    video_base_ = av_q2d(stream->time_base);
    video_codec_id_ = stream->codecpar->codec_id;
    video_codec_ = codec->name;
    double interval = 1.0 / 25.0;
    const AVRational rate = av_guess_frame_rate(format, stream, nullptr);
    if (rate.num > 0 && rate.den > 0) interval = av_q2d(av_inv_q(rate));
    if (rate.num > 0 && rate.den > 0 && !still_) frame_rate_ = av_q2d(rate);
    // The average where the container knows it, else the guess that times the frames.
    AVRational average = stream->avg_frame_rate;
    if (average.num <= 0 || average.den <= 0) average = rate;
    if (average.num > 0 && average.den > 0 && !still_) {
        av_reduce(&average_rate_num_, &average_rate_den_, average.num, average.den,
                  std::numeric_limits<int>::max());
    }
    const int threads =
        opened_threads({stream->codecpar->width, stream->codecpar->height}, av_cpu_count());
    video_ = std::make_unique<VideoCodec>(open_codec(stream, codec, threads), video_base_, interval,
                                          length, format->iformat->flags & AVFMT_TS_DISCONT);
}

void Source::first_frame() {
    AVFormatContext* format = demuxer_->format;
    AVStream* stream = format->streams[video_stream_];
    // The first frame, the sound read meanwhile kept for playback.
    RefusedPackets refused;  // damage fails instead of spinning through garbage
    bool draining = false;
    AVPacket* packet = demuxer_->scratch;
    for (;;) {
        const Received got = video_->receive();
        if (got == Received::frame) break;
        if (got != Received::again || draining) {
            fail("Cannot decode video", AVERROR_INVALIDDATA, "no frame could be decoded");
        }
        Kind kind;
        const Read read = this->read(packet, kind);
        if (read == Read::interrupted) fail("Cannot decode video", AVERROR_EXIT, "", true);
        if (read == Read::end) {
            draining = true;
            video_->drain();
            continue;
        }
        if (kind == Kind::audio) {
            if (early_audio_.size() < kMaxEarlyAudio) {
                AVPacket* kept = av_packet_alloc();
                if (kept != nullptr) {
                    av_packet_move_ref(kept, packet);
                    early_audio_.emplace_back(kept);
                }
            }
            av_packet_unref(packet);
            continue;
        }
        const bool taken = video_->send(packet);
        av_packet_unref(packet);
        if (refused.given_up_after(taken)) {
            draining = true;
            video_->drain();
        }
    }
    const AVFrame* first = video_->frame();
    coded_ = {first->width, first->height};
    AVRational sar = av_guess_sample_aspect_ratio(format, stream, const_cast<AVFrame*>(first));
    aspect_ = display_aspect(coded_, sar.num, sar.den);
    size_t matrix_size = 0;
    const std::uint8_t* matrix =
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &matrix_size);
    if (matrix != nullptr && matrix_size >= 9 * sizeof(std::int32_t)) {
        std::int32_t values[9];
        std::memcpy(values, matrix, sizeof values);
        rotation_ = clockwise_turn(av_display_rotation_get(values));
    }
}

void Source::open_sound(AVStream* sound, const AVCodec* codec) {
    const AVCodecParameters* claimed = sound->codecpar;
    audio_base_ = av_q2d(sound->time_base);
    audio_codec_id_ = claimed->codec_id;
    // A header that lies about the rate or the channels is damage: the picture plays alone.
    AudioInfo info{claimed->sample_rate, claimed->ch_layout.nb_channels, codec->name,
                   sound_damage(claimed->sample_rate, claimed->ch_layout.nb_channels)};
    if (info.error.empty()) {
        try {
            audio_ = std::make_unique<AudioCodec>(open_codec(sound, codec, 1), audio_base_);
            info.rate = audio_->rate();
            info.channels = audio_->channels();
            info.error = sound_damage(info.rate, info.channels);
        } catch (const SourceError&) {
            if (!video_) throw;  // the sound is all there is
            audio_stream_ = -1;  // no sound
            sound->discard = AVDISCARD_ALL;
            return;
        }
    }
    audio_info_ = info;
    if (info.error.empty()) return;
    // Without a picture the sound is all there is: damaged, it is the reason nothing plays.
    if (!video_) throw SourceError("Cannot play", "", info.error, 0, false);
    audio_.reset();
    audio_stream_ = -1;
    sound->discard = AVDISCARD_ALL;
}

Source::~Source() {
    early_audio_.clear();
    audio_.reset();
    video_.reset();
    demuxer_.reset();
}

void Source::set_interrupt(Interrupt interrupt) {
    interrupt_ = std::move(interrupt);
}

bool Source::interrupted() const {
    return demuxer_ && demuxer_->interrupted;
}

bool Source::seekable() const {
    const AVFormatContext* format = demuxer_ ? demuxer_->format : nullptr;
    // A raw stream (its first frame had no time) has no times to find one by: it is read
    // again from its start instead.
    return format != nullptr && format->pb != nullptr &&
           (format->pb->seekable & AVIO_SEEKABLE_NORMAL) && (!moving() || video_->origin());
}

std::deque<PacketRef> Source::take_early_audio() {
    return std::move(early_audio_);
}

double Source::video_seconds(std::int64_t ts) const {
    const std::int64_t origin = video_ ? video_->origin().value_or(0) : 0;
    return video_base_ * static_cast<double>(ts - origin);
}

double Source::audio_seconds(std::int64_t ts) const {
    return audio_base_ * static_cast<double>(ts) - origin_seconds_;
}

Source::Read Source::read(AVPacket* packet, Kind& kind) {
    Demuxer& d = *demuxer_;
    d.resume();
    for (;;) {
        const int code = av_read_frame(d.format, packet);
        if (code < 0 && d.cut) {
            // Stopped while waiting for the source: not its end; the next call reads on.
            d.interrupted = true;
            return Read::interrupted;
        }
        if (code < 0) return Read::end;
        if (packet->stream_index == video_stream_ && !(still_ && shown_still_)) {
            kind = Kind::video;
            return Read::packet;
        }
        if (packet->stream_index == audio_stream_ && audio_stream_ >= 0) {
            kind = Kind::audio;
            return Read::packet;
        }
        av_packet_unref(packet);
    }
}

std::optional<double> Source::next_key_frame(double position) const {
    if (!moving() || !video_->origin() || !demuxer_ || demuxer_->format == nullptr)
        return std::nullopt;
    AVStream* stream = demuxer_->format->streams[video_stream_];
    const double ticks = std::floor(std::max(position, 0.0) / video_base_);
    if (!(ticks < 9.0e18)) return std::nullopt;
    const std::int64_t after = *video_->origin() + static_cast<std::int64_t>(ticks) + 1;
    // Key frames only: searching forward from just after the position.
    const int index = av_index_search_timestamp(stream, after, 0);
    // An index that lists key frames but none after: the last span, which runs to the end.
    if (index < 0 && avformat_index_get_entries_count(stream) > 0)
        return std::numeric_limits<double>::infinity();
    if (index < 0) return std::nullopt;
    const AVIndexEntry* entry = avformat_index_get_entry(stream, index);
    if (entry == nullptr || entry->timestamp == AV_NOPTS_VALUE) return std::nullopt;
    return video_seconds(entry->timestamp);
}

bool Source::seek(double position) {
    Demuxer& d = *demuxer_;
    d.resume();
    if (!seekable()) return false;
    // The time line is the moving picture's; without one, the sound's.
    const bool by_video = video_ && !still_;
    const int index = by_video || audio_stream_ < 0 ? video_stream_ : audio_stream_;
    const double base = by_video || audio_stream_ < 0 ? video_base_ : audio_base_;
    const double origin_ticks = by_video ? static_cast<double>(video_->origin().value_or(0))
                                         : std::round(origin_seconds_ / base);
    const double ticks = std::round(std::max(position, 0.0) / base);
    const std::int64_t target =
        static_cast<std::int64_t>(origin_ticks + std::min(ticks, 9.0e18 - origin_ticks));
    int code = avformat_seek_file(d.format, index, std::numeric_limits<std::int64_t>::min(), target,
                                  target, 0);
    if (code < 0 && !d.cut) code = av_seek_frame(d.format, index, target, AVSEEK_FLAG_BACKWARD);
    if (code < 0) {
        d.interrupted = d.cut;
        return false;
    }
    return true;
}

bool Source::rewind() {
    Demuxer& d = *demuxer_;
    d.resume();
    if (!seekable()) return false;
    const int flags = d.format->iformat->flags;
    // As FFmpeg's own player chooses bytes over times: streams whose times may jump have no
    // index to find a time by, and their demuxers find their way from any byte.
    const bool by_bytes = (flags & AVFMT_TS_DISCONT) && !(flags & AVFMT_NO_BYTE_SEEK) &&
                          std::strcmp(d.format->iformat->name, "ogg") != 0;
    if (!by_bytes) return seek(0.0);
    const int code = av_seek_frame(d.format, -1, 0, AVSEEK_FLAG_BYTE);
    if (code < 0) {
        d.interrupted = d.cut;
        return false;
    }
    return true;
}

bool Source::reopen() {
    demuxer_.reset();  // a FIFO's reader closes before it is opened again
    auto fresh = std::make_unique<Demuxer>();
    fresh->location = location_;
    fresh->interrupt = &interrupt_;
    try {
        fresh->open();
    } catch (const SourceError& error) {
        if (error.interrupted) fresh->interrupted = true;
        demuxer_ = std::move(fresh);
        return false;
    } catch (const std::exception&) {  // no memory
        demuxer_ = std::move(fresh);
        return false;
    }
    AVFormatContext* format = fresh->format;
    demuxer_ = std::move(fresh);
    const auto same = [&](int index, int codec) {
        return index >= 0 && static_cast<unsigned>(index) < format->nb_streams &&
               format->streams[index]->codecpar->codec_id == codec;
    };
    if (video_stream_ >= 0 && !same(video_stream_, video_codec_id_)) return false;
    if (audio_stream_ >= 0 && !same(audio_stream_, audio_codec_id_)) audio_stream_ = -1;
    discard_others();
    return true;
}

void Source::discard_others() {
    AVFormatContext* format = demuxer_->format;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (static_cast<int>(i) != video_stream_ && static_cast<int>(i) != audio_stream_)
            format->streams[i]->discard = AVDISCARD_ALL;
    }
}

}  // namespace video
