// The decoding side's threads driven by a scripted source and scripted decoders: which pictures
// and which samples come out of seeks, pauses, damage, errors and the end. Packets and frames
// are FFmpeg's own structures; nothing reads a file or runs a real demuxer or codec.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "tests/unit/param_names.hpp"
#include "video/decoding.hpp"

namespace {

using video::Decoding;
using video::ImagePool;
using video::PacketSource;
using video::Picture;
using video::Received;
using video::Request;
using video::SampleRing;
using video::Size;

// The scripted streams count time in milliseconds.
constexpr double kTick = 0.001;
constexpr int kFrameMs = 40;

// One read of a scripted source.
struct Step {
    enum class Kind {
        video,
        audio,
        damaged,     // a video packet the decoder refuses
        broken,      // a video packet the decoder fails on
        read_error,  // the source fails here (damage it cannot get past)
    };
    Kind kind = Kind::video;
    int ms = 0;
    int length = kFrameMs;
    bool key = false;
};
using Script = std::vector<Step>;

// `count` frames from `from` ms on, a key frame every ten.
Script frames(int count, int from = 0) {
    Script script;
    for (int i = 0; i < count; ++i)
        script.push_back({Step::Kind::video, from + i * kFrameMs, kFrameMs, i % 10 == 0});
    return script;
}

template <typename T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Script with(Script script, std::size_t index, Step::Kind kind) {
    script[index].kind = kind;
    return script;
}

// The decoder a packet goes to: its time and length, and what the script made of it.
struct Sent {
    std::int64_t ms;
    std::int64_t length;
    bool broken;
};

Sent sent(const AVPacket* packet) {
    return {packet->pts, packet->duration, packet->size > 0 && packet->data[0] == 1};
}

// What both scripted decoders hold: the packets sent and not yet given out, and whether the end
// was asked for.
class HeldPackets {
  public:
    bool send(const AVPacket* packet) {
        if (packet->flags & AV_PKT_FLAG_CORRUPT) return false;
        held_.push_back(sent(packet));
        return true;
    }
    void drain() { draining_ = true; }
    bool drained_all() const { return draining_ && held_.empty(); }
    void flush() {
        held_.clear();
        draining_ = false;
    }
    // The next packet into `next` (Received::frame), or why there is none.
    Received take(Sent& next) {
        if (held_.empty()) return draining_ ? Received::end : Received::again;
        next = held_.front();
        held_.pop_front();
        return next.broken ? Received::error : Received::frame;
    }

  private:
    std::deque<Sent> held_;
    bool draining_ = false;
};

// Gives a frame at each packet's time, at once (no reordering delay), or in pairs.
class ScriptedPictures final : public video::PictureDecoder {
  public:
    // Frames come out two at a time, as a codec decoding several at once finishes them: the
    // frame after one taken is there without another packet.
    bool in_pairs = false;

    ScriptedPictures() : frame_(av_frame_alloc()) {
        frame_->format = AV_PIX_FMT_YUV420P;
        frame_->width = 16;
        frame_->height = 16;
        if (av_frame_get_buffer(frame_, 0) < 0) std::abort();
        for (int plane = 0; plane < 3; ++plane)
            std::fill_n(frame_->data[plane], frame_->linesize[plane] * (plane == 0 ? 16 : 8),
                        static_cast<std::uint8_t>(plane == 0 ? 100 : 128));
    }
    ~ScriptedPictures() override { av_frame_free(&frame_); }

    // Every frame but a key frame counts as one no other refers to: one that ends before the
    // bound is passed over, as FFmpeg's codecs do, and noted.
    bool send(const AVPacket* packet) override {
        if (!(packet->flags & AV_PKT_FLAG_KEY) &&
            static_cast<double>(packet->pts + packet->duration) * kTick + offset_ < skip_before_) {
            std::lock_guard<std::mutex> lock(mutex_);
            skipped_.push_back(packet->pts);
            return true;
        }
        if (!held_.send(packet)) return false;
        if (in_pairs && ++unpaired_ == 2) {
            ready_ += 2;
            unpaired_ = 0;
        }
        return true;
    }
    void drain() override {
        held_.drain();
        ready_ += unpaired_;
        unpaired_ = 0;
    }
    Received receive() override {
        if (in_pairs && ready_ == 0) return held_.drained_all() ? Received::end : Received::again;
        Sent next{};
        if (const Received got = held_.take(next); got != Received::frame) return got;
        if (in_pairs) --ready_;
        frame_->pts = next.ms;
        position_ = static_cast<double>(next.ms) * kTick + offset_;
        duration_ = static_cast<double>(next.length) * kTick;
        return Received::frame;
    }
    void flush() override {
        held_.flush();
        ready_ = unpaired_ = 0;
    }
    const AVFrame* frame() const override { return frame_; }
    double position() const override { return position_; }
    double duration() const override { return duration_; }
    double interval() const override { return kFrameMs * kTick; }
    void skip_before(double position) override { skip_before_ = position; }
    // The times (ms) of the packets passed over.
    std::vector<std::int64_t> skipped() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return skipped_;
    }
    void add_offset(double seconds) override { offset_ += seconds; }
    double offset() const override { return offset_; }

  private:
    AVFrame* frame_;
    HeldPackets held_;
    double position_ = 0.0;
    double duration_ = 0.0;
    double skip_before_ = -1e300;
    mutable std::mutex mutex_;
    std::vector<std::int64_t> skipped_;
    double offset_ = 0.0;
    int unpaired_ = 0;  // in_pairs: frames waiting for the other of their pair
    int ready_ = 0;     // and frames finished
};

// Gives a block of one sample a millisecond for each packet, the value of every sample its own
// time in milliseconds: what comes out of the ring tells which samples went in, and in what
// order.
class ScriptedSound final : public video::SoundDecoder {
  public:
    bool set_output(int rate, int channels) override {
        channels_ = channels;
        return rate == 1000;
    }
    bool send(const AVPacket* packet) override { return held_.send(packet); }
    void drain() override { held_.drain(); }
    Received receive() override {
        Sent next{};
        if (const Received got = held_.take(next); got != Received::frame) return got;
        samples_.clear();
        for (std::int64_t i = 0; i < next.length; ++i)
            samples_.insert(samples_.end(), static_cast<std::size_t>(channels_),
                            static_cast<std::int16_t>(next.ms + i));
        frames_ = static_cast<std::size_t>(next.length);
        time_ = static_cast<double>(next.ms) * kTick;
        return Received::frame;
    }
    void flush() override { held_.flush(); }
    const std::int16_t* samples() const override { return samples_.data(); }
    std::size_t frames() const override { return frames_; }
    double time() const override { return time_; }

  private:
    int channels_ = 1;
    HeldPackets held_;
    std::vector<std::int16_t> samples_;
    std::size_t frames_ = 0;
    double time_ = 0.0;
};

// Reads its script in order; a seek lands on the last key frame at or before the position
// asked for, moved by `land_by` seconds (a source without an index lands elsewhere).
class ScriptedSource final : public PacketSource {
  public:
    ScriptedSource(Script script, bool pictures, bool sound)
        : script_(std::move(script)),
          pictures_(pictures ? std::make_unique<ScriptedPictures>() : nullptr),
          sound_(sound ? std::make_unique<ScriptedSound>() : nullptr) {}

    double land_by = 0.0;
    bool seeks_fail = false;
    std::optional<double> length;  // what the container tells
    bool knows_keys = false;       // where its key frames are (an index)
    // Reading waits here until stopped, as a source whose writer went quiet.
    std::optional<std::size_t> stall_at;
    // After this many goings back to the start, nothing more is read (the file changed).
    int rewinds_read = -1;
    // Sound read before the decoding side took the source (while the first frame was decoded).
    Script early;
    // Called on the reading thread as a seek (or rewind: -1) starts, with its position.
    std::function<void(double)> on_seek;

    int reads() const { return reads_; }
    std::vector<double> seeks() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return seeks_;
    }

    void set_interrupt(video::Interrupt interrupt) override { interrupt_ = std::move(interrupt); }
    int rotation() const override { return 0; }
    double interval() const override { return kFrameMs * kTick; }
    std::optional<double> duration() const override { return length; }
    bool seekable() const override { return true; }
    video::PictureDecoder* video() override { return pictures_.get(); }
    bool moving() const override { return pictures_ != nullptr; }
    video::SoundDecoder* audio() override { return sound_.get(); }

    Read read(AVPacket* packet, Kind& kind) override {
        ++reads_;
        if (stall_at && cursor_ == *stall_at) {
            while (!interrupt_ || !interrupt_())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return Read::interrupted;
        }
        if (cursor_ >= script_.size() || (rewinds_read >= 0 && rewinds_ > rewinds_read))
            return Read::end;
        const Step& step = script_[cursor_++];
        if (step.kind == Step::Kind::read_error) return Read::end;
        if (av_new_packet(packet, 8) < 0) std::abort();
        packet->pts = packet->dts = step.ms;
        packet->duration = step.length;
        packet->data[0] = step.kind == Step::Kind::broken ? 1 : 0;
        if (step.key) packet->flags |= AV_PKT_FLAG_KEY;
        if (step.kind == Step::Kind::damaged) packet->flags |= AV_PKT_FLAG_CORRUPT;
        kind = step.kind == Step::Kind::audio ? Kind::audio : Kind::video;
        return Read::packet;
    }
    double audio_seconds(std::int64_t ts) const override { return static_cast<double>(ts) * kTick; }
    double video_seconds(std::int64_t ts) const override { return static_cast<double>(ts) * kTick; }

    std::optional<double> next_key_frame(double position) const override {
        if (!knows_keys) return std::nullopt;
        for (const Step& step : script_) {
            if (step.kind == Step::Kind::video && step.key && step.ms * kTick > position + 1e-9)
                return step.ms * kTick;
        }
        return std::numeric_limits<double>::infinity();
    }
    bool seek(double position) override {
        logged(position);
        if (seeks_fail) return false;
        const double lands = position + land_by;
        cursor_ = 0;
        for (std::size_t i = 0; i < script_.size(); ++i) {
            const Step& step = script_[i];
            const bool key =
                step.kind == Step::Kind::audio || (step.key && step.kind == Step::Kind::video);
            if (key && step.ms * kTick <= lands + 1e-9) cursor_ = i;
        }
        return true;
    }
    bool rewind() override {
        logged(-1.0);
        if (seeks_fail) return false;
        cursor_ = 0;
        ++rewinds_;
        return true;
    }
    bool reopen() override { return rewind(); }
    bool interrupted() const override { return false; }
    std::deque<video::PacketRef> take_early_audio() override {
        std::deque<video::PacketRef> packets;
        for (const Step& step : early) {
            video::PacketRef packet(av_packet_alloc());
            if (!packet || av_new_packet(packet.packet, 8) < 0) std::abort();
            packet.packet->pts = packet.packet->dts = step.ms;
            packet.packet->duration = step.length;
            packet.packet->data[0] = 0;
            packets.push_back(std::move(packet));
        }
        return packets;
    }

  private:
    void logged(double position) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            seeks_.push_back(position);
        }
        if (on_seek) on_seek(position);
    }

    const Script script_;
    video::Interrupt interrupt_;
    std::unique_ptr<ScriptedPictures> pictures_;
    std::unique_ptr<ScriptedSound> sound_;
    std::size_t cursor_ = 0;  // the reading thread's
    int rewinds_ = 0;
    std::atomic<int> reads_{0};
    mutable std::mutex mutex_;
    std::vector<double> seeks_;
};

// Images in memory of their own.
class Memory final : public ImagePool::Backend {
  public:
    std::vector<std::unique_ptr<ImagePool::Image>> make(Size size, int count) override {
        std::vector<std::unique_ptr<ImagePool::Image>> made;
        for (int i = 0; i < count; ++i) {
            auto image = std::make_unique<ImagePool::Image>();
            image->size = size;
            image->bytes = 4;
            image->pitch = size.width * 4;
            image->pixels = new std::uint8_t[static_cast<std::size_t>(image->pitch) * size.height];
            made.push_back(std::move(image));
        }
        return made;
    }
    void unmake(ImagePool::Image& image) override { delete[] image.pixels; }
};

// The presenting side: a clock that stands (nothing is late), and the queue the test takes the
// pictures from.
class Screen final : public video::Presenter {
  public:
    explicit Screen(std::size_t capacity) : images_(memory_, 4), queue_(capacity) {
        images_.resize({16, 16});
        shows_every_frame = true;
    }

    video::PlaybackClock clock() override { return {}; }
    void move_clock(double) override {}
    std::unique_ptr<Picture> take() override { return std::make_unique<Picture>(); }
    ImagePool& images() override { return images_; }
    const video::PixelLayout& layout() const override { return layout_; }
    video::BoundedQueue<std::unique_ptr<Picture>>& pictures() override { return queue_; }
    void wake() override {}
    void thread_ends() override {}

    // The next picture, waiting up to `seconds` for it.
    std::unique_ptr<Picture> next(double seconds) {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (queue_.size() == 0) {
            if (std::chrono::steady_clock::now() > until) return nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return queue_.pop();
    }

  private:
    Memory memory_;
    ImagePool images_;
    video::PixelLayout layout_ = video::photo_layout();
    video::BoundedQueue<std::unique_ptr<Picture>> queue_;
};

Request seek(unsigned serial, double target) {
    return {Request::Kind::seek, target, serial, 0.0};
}

// "answer 2@0.68", "passing 2@0.60", "1@0.72", "end 1": what the consumer is given.
std::string describe(const Picture& picture) {
    char text[48];
    const char* kind = picture.passing ? "passing " : picture.answer ? "answer " : "";
    if (picture.end)
        std::snprintf(text, sizeof text, "%send %u", kind, picture.serial);
    else
        std::snprintf(text, sizeof text, "%s%u@%.2f", kind, picture.serial, picture.position);
    return text;
}

// The pictures of `serial` from `from` ms to `to` ms, one every frame.
std::vector<std::string> played(unsigned serial, int from, int to) {
    std::vector<std::string> list;
    for (int ms = from; ms <= to; ms += kFrameMs) {
        char text[32];
        std::snprintf(text, sizeof text, "%u@%.2f", serial, ms * kTick);
        list.emplace_back(text);
    }
    return list;
}

std::vector<std::string> operator+(std::string first, std::vector<std::string> rest) {
    rest.insert(rest.begin(), std::move(first));
    return rest;
}

std::vector<std::string> operator+(std::vector<std::string> list, std::string last) {
    list.push_back(std::move(last));
    return list;
}

using unit::name_of;

// -- pictures ---------------------------------------------------------------------------------

struct PictureCase {
    const char* name;
    Script script;
    std::vector<Request> before;  // posted before the threads start
    // Posted on the reading thread as the first seek starts (0: nothing).
    std::optional<Request> during_seek;
    // Posted once this many pictures were taken.
    std::optional<std::pair<int, Request>> after;
    double land_by = 0.0;
    bool seeks_fail = false;
    // The consumer takes nothing until the source was read to its end.
    bool late_consumer = false;
    unsigned newest = 0;  // the serial that answers last
    // From the first picture of `newest` on.
    std::vector<std::string> expected;
    std::vector<double> seeks;  // the positions sought, -1 for the start
};

const PictureCase kPictureCases[] = {
    {"playback from the load: every frame, then the end",
     frames(10),
     {},
     {},
     {},
     0.0,
     false,
     false,
     0,
     played(0, 0, 360) + "end 0",
     {}},
    {"a seek during a seek: only the newest serial's frame answers",
     frames(25),
     {seek(1, 0.5)},
     seek(2, 0.7),
     {},
     0.0,
     false,
     false,
     2,
     "answer 2@0.68" + played(2, 720, 960) + "end 2",
     {0.5, 0.7}},
    {"a seek that lands late is tried again earlier, the frames of the first try dropped",
     frames(25),
     {seek(1, 0.5)},
     {},
     {},
     0.4,
     false,
     false,
     1,
     "answer 1@0.48" + played(1, 520, 960) + "end 1",
     {0.5, -1.0}},
    {"a seek that lands early answers with the last frame at or before the target",
     frames(25),
     {seek(1, 0.9)},
     {},
     {},
     -0.4,
     false,
     false,
     1,
     "answer 1@0.88" + played(1, 920, 960) + "end 1",
     {0.9}},
    {"a seek that fails ends playback at once",
     frames(25),
     {seek(1, 0.5)},
     {},
     {},
     0.0,
     true,
     false,
     1,
     {"answer end 1"},
     {0.5, -1.0}},
    {"the end during a seek: a target past the last frame answers with the last frame",
     frames(25),
     {seek(1, 5.0)},
     {},
     {},
     0.0,
     false,
     false,
     1,
     {"answer 1@0.96", "end 1"},
     {5.0}},
    {"a stale serial: nothing made for the play before a seek comes after its answer",
     frames(25),
     {},
     {},
     std::make_pair(2, seek(1, 0.2)),
     0.0,
     false,
     false,
     1,
     "answer 1@0.20" + played(1, 240, 960) + "end 1",
     {0.2}},
    {"a source error mid-stream: the end comes once, after the frames before it",
     frames(10) + Script{{Step::Kind::read_error}} + frames(10, 400),
     {},
     {},
     {},
     0.0,
     false,
     false,
     0,
     played(0, 0, 360) + "end 0",
     {}},
    {"a few damaged packets are passed over",
     with(with(frames(10), 3, Step::Kind::damaged), 4, Step::Kind::damaged),
     {},
     {},
     {},
     0.0,
     false,
     false,
     0,
     played(0, 0, 80) + played(0, 200, 360) + "end 0",
     {}},
    {"a run of damaged packets ends the stream",
     frames(3) +
         [] {
             Script damaged = frames(300, 120);
             for (Step& step : damaged) step.kind = Step::Kind::damaged;
             return damaged;
         }() +
         frames(3, 12120),
     {},
     {},
     {},
     0.0,
     false,
     false,
     0,
     played(0, 0, 80) + "end 0",
     {}},
    {"a decoder error ends the pass",
     with(frames(10), 5, Step::Kind::broken),
     {},
     {},
     {},
     0.0,
     false,
     false,
     0,
     played(0, 0, 160) + "end 0",
     {}},
    {"a full queue at the end: the end marker still reaches the consumer, after every frame",
     frames(25),
     {},
     {},
     {},
     0.0,
     false,
     true,
     0,
     played(0, 0, 960) + "end 0",
     {}},
    {"a seek after the end: the source is read again from the target",
     frames(10),
     {},
     {},
     std::make_pair(11, seek(1, 0.2)),
     0.0,
     false,
     false,
     1,
     "answer 1@0.20" + played(1, 240, 360) + "end 1",
     {0.2}},
    {"a restart opens the source again and answers with its first frame",
     frames(10),
     {Request{Request::Kind::restart, 0.0, 1, 0.0}},
     {},
     {},
     0.0,
     false,
     false,
     1,
     "answer 1@0.00" + played(1, 40, 360) + "end 1",
     {-1.0}},
};

void PrintTo(const PictureCase& c, std::ostream* out) {
    *out << c.name;
}

// Stops the threads and starts them again, over and over, until finished: a pause keeps what
// every thread was doing, so that nothing comes twice or goes missing.
class Pauser {
  public:
    Pauser(Decoding& decoding, bool pausing) {
        if (!pausing) return;
        thread_ = std::thread([this, &decoding] {
            while (!done_) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                decoding.stop();
                decoding.start();
            }
        });
    }
    ~Pauser() { finish(); }
    void finish() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }

  private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class VideoDecodingPictures : public testing::TestWithParam<std::tuple<PictureCase, bool>> {};

TEST_P(VideoDecodingPictures, OnlyTheNewestRequestAnswersAndTheEndComesOnce) {
    const PictureCase& c = std::get<0>(GetParam());
    Screen screen(2);
    auto owned = std::make_unique<ScriptedSource>(c.script, true, false);
    ScriptedSource& source = *owned;
    source.land_by = c.land_by;
    source.seeks_fail = c.seeks_fail;
    Decoding decoding(screen, std::move(owned), nullptr, 0, 0);
    if (c.during_seek) {
        source.on_seek = [&, posted = false](double) mutable {
            if (!std::exchange(posted, true)) decoding.post(*c.during_seek);
        };
    }
    for (const Request& request : c.before) decoding.post(request);
    decoding.start();
    Pauser pauser(decoding, std::get<1>(GetParam()));
    if (c.late_consumer) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (source.reads() <= static_cast<int>(c.script.size()) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GT(source.reads(), static_cast<int>(c.script.size())) << "the end was not read";
    }

    std::vector<std::string> before;  // of older serials
    std::vector<std::string> got;
    int taken = 0;
    for (;;) {
        std::unique_ptr<Picture> picture = screen.next(5.0);
        ASSERT_TRUE(picture) << "no end came; got " << testing::PrintToString(got);
        ++taken;
        if (c.after && taken == c.after->first) decoding.post(c.after->second);
        if (got.empty() && picture->serial != c.newest) {
            EXPECT_LT(picture->serial, c.newest) << describe(*picture);
            before.push_back(describe(*picture));
            continue;
        }
        got.push_back(describe(*picture));
        if (picture->end && picture->serial == c.newest) break;
    }
    pauser.finish();
    // The end is queued once, and the reading side waits at the end instead of reading on.
    EXPECT_FALSE(screen.next(0.05)) << "after the end";
    decoding.stop();
    EXPECT_LE(static_cast<std::size_t>(source.reads()),
              (source.seeks().size() + 1) * (c.script.size() + 1));

    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(source.seeks(), c.seeks);
    // What came before the answer is the earlier play, in its order and unanswered.
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_NE(before[i].rfind("answer", 0), 0u) << before[i];
        if (i > 0) {
            EXPECT_LT(before[i - 1], before[i]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, VideoDecodingPictures,
                         testing::Combine(testing::ValuesIn(kPictureCases), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<PictureCase, bool>>& info) {
                             const testing::TestParamInfo<PictureCase> one(std::get<0>(info.param),
                                                                           info.index);
                             return name_of(one) +
                                    (std::get<1>(info.param) ? "PausedOverAndOver" : "");
                         });

// Everything the decoding side gives out of `decoding` up to the end of `serial`.
std::vector<std::string> up_to_end(Screen& screen, unsigned serial) {
    std::vector<std::string> got;
    for (;;) {
        std::unique_ptr<Picture> picture = screen.next(5.0);
        if (!picture) {
            ADD_FAILURE() << "no end came; got " << testing::PrintToString(got);
            return got;
        }
        if (picture->serial != serial) continue;
        got.push_back(describe(*picture));
        if (picture->end) return got;
    }
}

// A frame at or before the target that lasts past it answers at once: no later frame can be at
// or before the target. Without its length only the next frame tells, however long it takes.
struct AtOnceCase {
    const char* name;
    int length;  // ms of each frame; 0: unknown
    double target;
    bool answered;
};

void PrintTo(const AtOnceCase& c, std::ostream* out) {
    *out << c.name;
}

const AtOnceCase kAtOnceCases[] = {
    {"a frame lasting past the target answers before the next one comes", kFrameMs, 0.5, true},
    {"a target at the next frame's time waits for that frame", kFrameMs, 0.52, false},
    {"a frame of unknown length waits for the next one", 0, 0.5, false},
};

class VideoDecodingAtOnce : public testing::TestWithParam<AtOnceCase> {};

TEST_P(VideoDecodingAtOnce, TheAnswerComesWithoutTheFrameAfterItWhereItsEndIsKnown) {
    const AtOnceCase& c = GetParam();
    Screen screen(2);
    Script script = frames(25);
    for (Step& step : script) step.length = c.length;
    // Nothing comes after the frame at 0.48 s until the threads stop.
    auto owned = std::make_unique<ScriptedSource>(script, true, false);
    owned->stall_at = 13;
    Decoding decoding(screen, std::move(owned), nullptr, 0, 0);
    decoding.post(seek(1, c.target));
    decoding.start();
    std::unique_ptr<Picture> picture = screen.next(c.answered ? 5.0 : 0.2);
    decoding.stop();
    if (!c.answered) {
        EXPECT_FALSE(picture) << describe(*picture);
        return;
    }
    ASSERT_TRUE(picture);
    EXPECT_EQ(describe(*picture), "answer 1@0.48");
}

INSTANTIATE_TEST_SUITE_P(Scripts, VideoDecodingAtOnce, testing::ValuesIn(kAtOnceCases),
                         name_of<AtOnceCase>);

// A codec decoding several frames at once has the frame after an answer finished before the
// next request comes: that request goes first, and nothing is made of the frame for the request
// before.
struct AheadCase {
    const char* name;
    double target;  // of the newer request, the first answered by 1@0.08
    std::string answer;
    std::vector<double> seeks;
};

void PrintTo(const AheadCase& c, std::ostream* out) {
    *out << c.name;
}

const AheadCase kAheadCases[] = {
    {"a seek behind", 0.05, "answer 2@0.04", {0.1, 0.05}},
    {"a drag forward, which takes the finished frame on its way", 0.3, "answer 2@0.28", {0.1}},
};

class VideoDecodingAhead : public testing::TestWithParam<AheadCase> {};

TEST_P(VideoDecodingAhead, AFrameFinishedForTheRequestBeforeIsNeverMadeIntoAPicture) {
    const AheadCase& c = GetParam();
    Screen screen(4);
    screen.rests_after_answer = true;
    auto owned = std::make_unique<ScriptedSource>(frames(25), true, false);
    owned->knows_keys = true;
    owned->length = 1.0;
    ScriptedSource& source = *owned;
    static_cast<ScriptedPictures&>(*source.video()).in_pairs = true;
    Decoding decoding(screen, std::move(owned), nullptr, 0, 0);
    decoding.post(seek(1, 0.1));
    decoding.start();
    std::unique_ptr<Picture> first = screen.next(5.0);
    ASSERT_TRUE(first);
    ASSERT_EQ(describe(*first), "answer 1@0.08");
    decoding.post(seek(2, c.target));
    std::vector<std::string> got;
    while (got.empty() || got.back().rfind("answer", 0) != 0) {
        std::unique_ptr<Picture> picture = screen.next(5.0);
        ASSERT_TRUE(picture) << "no answer came; got " << testing::PrintToString(got);
        got.push_back(describe(*picture));
        if (picture->passing) got.pop_back();
    }
    decoding.stop();
    EXPECT_EQ(got, std::vector<std::string>{c.answer});
    EXPECT_EQ(source.seeks(), c.seeks);
}

INSTANTIATE_TEST_SUITE_P(Scripts, VideoDecodingAhead, testing::ValuesIn(kAheadCases),
                         name_of<AheadCase>);

// On a seek's way to its target the frames a frame or more before it may go undecoded; never
// the one that answers, nor any frame after the answer.
struct SkipCase {
    const char* name;
    double target;
    std::optional<double> length;  // what the container tells
    std::vector<std::string> expected;
    std::vector<std::int64_t> skipped;  // ms
};

void PrintTo(const SkipCase& c, std::ostream* out) {
    *out << c.name;
}

const SkipCase kSkipCases[] = {
    {"the frames before the one that answers are passed over",
     0.5,
     1.0,
     "answer 1@0.48" + played(1, 520, 960) + "end 1",
     {40, 80, 120, 160, 200, 240, 280, 320, 360, 400}},
    {"a target at a frame's start keeps the frame before it too",
     0.36,
     1.0,
     "answer 1@0.36" + played(1, 400, 960) + "end 1",
     {40, 80, 120, 160, 200, 240}},
    {"a target past the known end is answered by the last frame: nothing passed over",
     5.0,
     1.0,
     {"answer 1@0.96", "end 1"},
     {}},
    {"a clip of unknown length: nothing passed over",
     0.5,
     std::nullopt,
     "answer 1@0.48" + played(1, 520, 960) + "end 1",
     {}},
};

class VideoDecodingSkip : public testing::TestWithParam<SkipCase> {};

TEST_P(VideoDecodingSkip, OnlyFramesBeforeTheAnswerArePassedOver) {
    const SkipCase& c = GetParam();
    Screen screen(2);
    // Key frames far apart: the seek decodes forward from the start.
    Script script = frames(25);
    for (std::size_t i = 1; i < script.size(); ++i) script[i].key = false;
    auto owned = std::make_unique<ScriptedSource>(script, true, false);
    owned->length = c.length;
    ScriptedSource& source = *owned;
    auto& pictures = static_cast<ScriptedPictures&>(*source.video());
    Decoding decoding(screen, std::move(owned), nullptr, 0, 0);
    decoding.post(seek(1, c.target));
    decoding.start();
    EXPECT_EQ(up_to_end(screen, 1), c.expected);
    decoding.stop();
    EXPECT_EQ(pictures.skipped(), c.skipped);
}

INSTANTIATE_TEST_SUITE_P(Scripts, VideoDecodingSkip, testing::ValuesIn(kSkipCases),
                         name_of<SkipCase>);

// A seek bar dragged: seeks one after the other while paused. A target ahead of the decoder and
// before the next key frame keeps it decoding forward, the frames on the way shown as they come;
// one behind, or past the next key frame, or in a source that knows no key frames, is sought.
// After the last key frame there is none to pass: the last span runs to the end.
struct DragCase {
    const char* name;
    std::vector<double> targets;  // the first answered, the rest posted at once after it
    bool knows_keys;
    // The decoder went on past the answer before the next seek (while playing; or before the
    // presenting side took the answer); else it rests at the answer, as the player's does.
    bool decoded_ahead;
    std::string answer;         // of the newest
    std::vector<double> seeks;  // the positions sought
};

void PrintTo(const DragCase& c, std::ostream* out) {
    *out << c.name;
}

const DragCase kDragCases[] = {
    {"forward within the key-frame span: decoding goes on",
     {0.1, 0.3},
     true,
     false,
     "answer 2@0.28",
     {0.1}},
    {"forward again and again: the newest target wins",
     {0.1, 0.2, 0.25, 0.3, 0.35},
     true,
     false,
     "answer 5@0.32",
     {0.1}},
    {"forward within the frame answered: it answers again",
     {0.1, 0.11},
     true,
     false,
     "answer 2@0.08",
     {0.1}},
    {"forward past frames decoded ahead: decoding goes on",
     {0.1, 0.3},
     true,
     true,
     "answer 2@0.28",
     {0.1}},
    {"behind the decoder: sought", {0.3, 0.1}, true, false, "answer 2@0.08", {0.3, 0.1}},
    {"behind the frames decoded ahead: sought",
     {0.1, 0.11},
     true,
     true,
     "answer 2@0.08",
     {0.1, 0.11}},
    {"past the next key frame: sought", {0.1, 0.5}, true, false, "answer 2@0.48", {0.1, 0.5}},
    {"at the next key frame: sought", {0.1, 0.4}, true, false, "answer 2@0.40", {0.1, 0.4}},
    {"no key frames known: sought", {0.1, 0.3}, false, false, "answer 2@0.28", {0.1, 0.3}},
    {"forward in the last key-frame span, which runs to the end: decoding goes on",
     {1.7, 1.9},
     true,
     false,
     "answer 2@1.88",
     {1.7}},
};

class VideoDecodingDrag : public testing::TestWithParam<DragCase> {};

TEST_P(VideoDecodingDrag, EndsOnTheNewestTargetsFrameShowingOnlyFramesAheadOnTheWay) {
    const DragCase& c = GetParam();
    Screen screen(1);
    screen.rests_after_answer = !c.decoded_ahead;
    auto owned = std::make_unique<ScriptedSource>(frames(50), true, false);
    owned->knows_keys = c.knows_keys;
    owned->length = 2.0;
    ScriptedSource& source = *owned;
    Decoding decoding(screen, std::move(owned), nullptr, 0, 0);
    decoding.post(seek(1, c.targets[0]));
    decoding.start();
    std::unique_ptr<Picture> first = screen.next(5.0);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->answer);
    if (c.decoded_ahead) {  // a frame or more past the answer, as when the next is queued
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (screen.pictures().size() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A frame interval after the last picture: a frame on the way may be shown.
    std::this_thread::sleep_for(std::chrono::milliseconds(kFrameMs + 10));
    const unsigned newest = static_cast<unsigned>(c.targets.size());
    for (unsigned serial = 2; serial <= newest; ++serial)
        decoding.post(seek(serial, c.targets[serial - 1]));

    // What the presenting side shows: the answer, then what comes for the newest serial.
    std::vector<double> shown = {first->position};
    std::vector<std::string> got;
    while (got.empty() || got.back().rfind("answer", 0) != 0) {
        std::unique_ptr<Picture> picture = screen.next(5.0);
        ASSERT_TRUE(picture) << "no answer came; got " << testing::PrintToString(got);
        if (picture->serial != newest) continue;
        got.push_back(describe(*picture));
        shown.push_back(picture->position);
        EXPECT_TRUE(picture->answer) << got.back();
        EXPECT_LE(picture->position, c.targets.back() + 1e-9) << got.back();
    }
    decoding.stop();
    EXPECT_EQ(got.back(), c.answer);
    EXPECT_EQ(source.seeks(), c.seeks);
    if (c.seeks.size() == 1) {  // decoded on: forward only
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << testing::PrintToString(got);
    } else {  // sought: the answer alone
        EXPECT_EQ(got.size(), 1u) << testing::PrintToString(got);
    }
    // The way there shown, a picture a frame interval at most, which a burst of seeks or the
    // pictures decoded ahead may take up.
    if (c.seeks.size() == 1 && c.targets.size() == 2 && !c.decoded_ahead &&
        c.targets[1] - c.targets[0] > 0.1) {
        EXPECT_GE(got.size(), 2u) << testing::PrintToString(got);
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, VideoDecodingDrag, testing::ValuesIn(kDragCases),
                         name_of<DragCase>);

// A loop goes round at the end of each pass, its pictures going on from where the pass ended;
// a pass that gives no frame ends it.
struct LoopCase {
    const char* name;
    Script script;
    int rewinds_read;  // -1: every pass reads the script
    std::size_t take;  // pictures taken; 0: up to the end
    std::vector<std::string> expected;
    int rewinds;  // how often the source goes back to its start; -1: as often as it reads ahead
};

void PrintTo(const LoopCase& c, std::ostream* out) {
    *out << c.name;
}

const LoopCase kLoopCases[] = {
    {"a loop goes on where the pass ended", frames(10), -1, 25, played(0, 0, 960), -1},
    // The reader ends the loop at once: it does not go round while the decoder catches up.
    {"a pass that gives no frame ends the loop", frames(10), 0, 0, played(0, 0, 360) + "end 0", 1},
    {"a pass cut short by a source error goes round from there",
     frames(5) + Script{{Step::Kind::read_error}} + frames(5, 200), -1, 15, played(0, 0, 560), -1},
};

class VideoDecodingLoop : public testing::TestWithParam<LoopCase> {};

TEST_P(VideoDecodingLoop, PassesFollowEachOtherOnTheTimeLine) {
    const LoopCase& c = GetParam();
    Screen screen(2);
    auto owned = std::make_unique<ScriptedSource>(c.script, true, false);
    owned->rewinds_read = c.rewinds_read;
    ScriptedSource& source = *owned;
    Decoding decoding(screen, std::move(owned), nullptr, 0, 0);
    decoding.set_loop(true);
    decoding.start();
    std::vector<std::string> got;
    while (c.take == 0 || got.size() < c.take) {
        std::unique_ptr<Picture> picture = screen.next(5.0);
        ASSERT_TRUE(picture) << "got " << testing::PrintToString(got);
        got.push_back(describe(*picture));
        if (picture->end) break;
    }
    if (c.take == 0) {
        EXPECT_FALSE(screen.next(0.05)) << "after the end";
    }
    decoding.stop();
    EXPECT_EQ(got, c.expected);
    if (c.rewinds >= 0) {
        EXPECT_EQ(source.seeks(), std::vector<double>(static_cast<std::size_t>(c.rewinds), -1.0));
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, VideoDecodingLoop, testing::ValuesIn(kLoopCases),
                         name_of<LoopCase>);

// -- sound ------------------------------------------------------------------------------------

struct SoundCase {
    const char* name;
    int block_ms;  // a packet's samples, one a millisecond
    int blocks;
    std::size_t ring_frames;
    std::size_t pulled_at_pause;  // what the device takes while paused
    bool pictures;                // frames decoded beside the sound
};

const SoundCase kSoundCases[] = {
    {"a block larger than the ring", 1000, 3, 300, 100, false},
    {"blocks that do not fill the ring evenly", 70, 20, 256, 50, false},
    {"with pictures decoded beside", 100, 10, 150, 60, true},
};

void PrintTo(const SoundCase& c, std::ostream* out) {
    *out << c.name;
}

class VideoDecodingSound : public testing::TestWithParam<SoundCase> {};

// A pause (stop) while a block is partly in the ring: the start after it pushes the rest of
// that block exactly once.
TEST_P(VideoDecodingSound, APauseDuringAPartlyPushedBlockNeitherRepeatsNorSkipsASample) {
    const SoundCase& c = GetParam();
    Script script;
    for (int i = 0; i < c.blocks; ++i) {
        const int ms = i * c.block_ms;
        script.push_back({Step::Kind::audio, ms, c.block_ms, false});
        if (c.pictures)
            for (int f = 0; f < c.block_ms; f += kFrameMs)
                script.push_back({Step::Kind::video, ms + f, kFrameMs, (ms + f) % 400 == 0});
    }
    const int total = c.blocks * c.block_ms;

    Screen screen(3);
    SampleRing ring(c.ring_frames, 2, 1000);
    Decoding decoding(screen, std::make_unique<ScriptedSource>(script, c.pictures, true), &ring,
                      1000, 1);
    std::atomic<bool> watching{true};
    std::thread viewer([&] {  // takes the pictures as they come
        while (watching)
            if (std::unique_ptr<Picture> picture = screen.next(0.01)) picture.reset();
    });

    std::vector<std::int16_t> heard;
    const auto pull = [&](std::size_t frames) {
        std::vector<std::int16_t> out(frames);
        const SampleRing::Pull got = ring.pull(reinterpret_cast<std::uint8_t*>(out.data()), frames);
        heard.insert(heard.end(), out.begin(), out.begin() + static_cast<long>(got.frames));
        return got.ended;
    };
    decoding.start();
    int pauses = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "heard " << heard.size();
        ASSERT_LE(heard.size(), static_cast<std::size_t>(total)) << "samples again";
        // Wait until the ring is full, or stays as it is for a while (the last of the sound).
        std::size_t queued = ring.queued();
        for (int still = 0; queued < c.ring_frames && still < 20; ++still) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const std::size_t now = ring.queued();
            if (now != queued) still = 0;
            queued = now;
        }
        if (queued == c.ring_frames) {
            decoding.stop();
            ++pauses;
            pull(c.pulled_at_pause);
            decoding.start();
            continue;
        }
        if (pull(c.ring_frames)) break;
    }
    decoding.stop();
    watching = false;
    viewer.join();

    EXPECT_GE(pauses, 2);
    ASSERT_EQ(heard.size(), static_cast<std::size_t>(total));
    for (int i = 0; i < total; ++i) ASSERT_EQ(heard[static_cast<std::size_t>(i)], i) << i;
}

INSTANTIATE_TEST_SUITE_P(Scripts, VideoDecodingSound, testing::ValuesIn(kSoundCases),
                         name_of<SoundCase>);

// What the ring gives, as a device takes it, up to its end; nothing when it does not end.
std::optional<std::vector<std::int16_t>> hear_to_the_end(SampleRing& ring) {
    std::vector<std::int16_t> heard;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        std::int16_t out[64];
        const SampleRing::Pull got = ring.pull(reinterpret_cast<std::uint8_t*>(out), 64);
        heard.insert(heard.end(), out, out + got.frames);
        if (got.ended) return heard;
        if (got.frames == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

// A seek while the sound thread waits for room in the ring with samples of the play before:
// those are dropped (the ring is for the seek's serial already), and what the ring gets starts
// at the target, silence first where the source landed after it.
struct SoundSeekCase {
    const char* name;
    double target;
    double land_by;
    std::size_t silence;  // frames of it before the first sample
    int first;            // that sample's time, in milliseconds
};

void PrintTo(const SoundSeekCase& c, std::ostream* out) {
    *out << c.name;
}

const SoundSeekCase kSoundSeekCases[] = {
    {"a seek to the start of a block", 0.5, 0.0, 0, 500},
    {"a seek within a block: the samples before the target are passed over", 0.45, 0.0, 0, 450},
    {"a seek that lands after the target: silence up to the first block", 0.45, 0.2, 150, 600},
};

class VideoDecodingSoundSeek : public testing::TestWithParam<SoundSeekCase> {};

TEST_P(VideoDecodingSoundSeek, NothingOfThePlayBeforeAndNothingBeforeTheTarget) {
    const SoundSeekCase& c = GetParam();
    Script script;
    for (int ms = 0; ms < 1000; ms += 100) script.push_back({Step::Kind::audio, ms, 100, true});
    Screen screen(3);
    SampleRing ring(120, 2, 1000);
    auto owned = std::make_unique<ScriptedSource>(script, false, true);
    owned->land_by = c.land_by;
    Decoding decoding(screen, std::move(owned), &ring, 1000, 1);
    decoding.start();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ring.queued() < 120 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(ring.queued(), 120u);
    // As the presenting side seeks: the ring first, then the request.
    ring.reset(1, c.target);
    decoding.post(seek(1, c.target));

    const std::optional<std::vector<std::int16_t>> heard = hear_to_the_end(ring);
    ASSERT_TRUE(heard) << "the sound did not end";
    // Without moving pictures the seek is answered at once, with a picture held from the target
    // on, and the end comes once (what the play before queued is for its serial).
    std::vector<std::string> shown;
    while (std::unique_ptr<Picture> picture = screen.next(1.0)) {
        if (picture->serial == 0) continue;
        shown.push_back(describe(*picture) + (picture->hold ? " held" : ""));
        if (picture->end) break;
    }
    EXPECT_FALSE(screen.next(0.05)) << "after the end";
    decoding.stop();
    char answer[32];
    std::snprintf(answer, sizeof answer, "answer 1@%.2f held", c.target);
    EXPECT_EQ(shown, (std::vector<std::string>{answer, "end 1 held"}));
    std::vector<std::int16_t> expected(c.silence, 0);
    for (int ms = c.first; ms < 1000; ++ms) expected.push_back(static_cast<std::int16_t>(ms));
    EXPECT_EQ(*heard, expected);
}

INSTANTIATE_TEST_SUITE_P(Scripts, VideoDecodingSoundSeek, testing::ValuesIn(kSoundSeekCases),
                         name_of<SoundSeekCase>);

// A drag with sound carries on where the sound of its target is still queued or was kept by the
// sound thread, which decodes it again: the sound starts at the newest target, each sample once.
struct DragSoundCase {
    const char* name;
    double target;  // after an answered seek to 0.15 s, the sound placed up to 0.3 s
    std::vector<double> seeks;
};

void PrintTo(const DragSoundCase& c, std::ostream* out) {
    *out << c.name;
}

const DragSoundCase kDragSoundCases[] = {
    {"past the sound taken: decoding goes on", 0.35, {0.15}},
    {"within the sound taken: what was kept is decoded again", 0.25, {0.15}},
};

class VideoDecodingDragSound : public testing::TestWithParam<DragSoundCase> {};

TEST_P(VideoDecodingDragSound, TheSoundStartsAtTheNewestTarget) {
    const DragSoundCase& c = GetParam();
    Script script;
    for (int ms = 0; ms < 1000; ms += 20) {
        if (ms % 100 == 0) script.push_back({Step::Kind::audio, ms, 100, true});
        if (ms % kFrameMs == 0) script.push_back({Step::Kind::video, ms, kFrameMs, ms % 400 == 0});
    }
    Screen screen(2);
    screen.rests_after_answer = true;
    SampleRing ring(120, 2, 1000);
    auto owned = std::make_unique<ScriptedSource>(script, true, true);
    owned->knows_keys = true;
    owned->length = 1.0;
    ScriptedSource& source = *owned;
    Decoding decoding(screen, std::move(owned), &ring, 1000, 1);
    ring.reset(1, 0.15);
    decoding.post(seek(1, 0.15));
    decoding.start();
    std::unique_ptr<Picture> first = screen.next(5.0);
    ASSERT_TRUE(first);
    EXPECT_EQ(describe(*first), "answer 1@0.12");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ring.queued() < 120 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(ring.queued(), 120u);
    // As the presenting side seeks: the ring first, then the request; the pictures taken as
    // they come, and decoded on to the end (as while playing), so that the sound ends.
    screen.rests_after_answer = false;
    ring.reset(2, c.target);
    decoding.post(seek(2, c.target));
    std::atomic<bool> heard_all{false};
    std::thread taker([&] {
        while (!heard_all) static_cast<void>(screen.next(0.01));
    });
    const std::optional<std::vector<std::int16_t>> heard = hear_to_the_end(ring);
    heard_all = true;
    taker.join();
    decoding.stop();
    ASSERT_TRUE(heard) << "the sound did not end";
    std::vector<std::int16_t> expected;
    for (int ms = static_cast<int>(std::lround(c.target * 1000)); ms < 1000; ++ms)
        expected.push_back(static_cast<std::int16_t>(ms));
    EXPECT_EQ(*heard, expected);
    EXPECT_EQ(source.seeks(), c.seeks);
}

INSTANTIATE_TEST_SUITE_P(Scripts, VideoDecodingDragSound, testing::ValuesIn(kDragSoundCases),
                         name_of<DragSoundCase>);

// The sound read with the first frame goes into the ring first, the rest after it, each sample
// once.
TEST(VideoDecodingEarlySound, TheSoundReadWithTheFirstFrameComesFirst) {
    Script early;
    Script later;
    for (int ms = 0; ms < 1000; ms += 100)
        (ms < 300 ? early : later).push_back({Step::Kind::audio, ms, 100, true});
    Screen screen(3);
    SampleRing ring(2000, 2, 1000);
    auto owned = std::make_unique<ScriptedSource>(later, false, true);
    owned->early = early;
    Decoding decoding(screen, std::move(owned), &ring, 1000, 1);
    decoding.start();
    const std::optional<std::vector<std::int16_t>> heard = hear_to_the_end(ring);
    ASSERT_TRUE(heard) << "the sound did not end";
    decoding.stop();
    ASSERT_EQ(heard->size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ((*heard)[static_cast<std::size_t>(i)], i) << i;
}

// Sound alone goes round too; once a round reads nothing, the sound ends after what was heard
// (no picture decoder notices an empty round there).
TEST(VideoDecodingSoundLoop, ARoundThatReadsNothingEndsTheSound) {
    Script script;
    for (int ms = 0; ms < 1000; ms += 100) script.push_back({Step::Kind::audio, ms, 100, true});
    Screen screen(8);
    SampleRing ring(2000, 2, 1000);
    auto owned = std::make_unique<ScriptedSource>(script, false, true);
    owned->rewinds_read = 1;
    ScriptedSource& source = *owned;
    Decoding decoding(screen, std::move(owned), &ring, 1000, 1);
    decoding.set_loop(true);
    decoding.start();
    const std::optional<std::vector<std::int16_t>> heard = hear_to_the_end(ring);
    decoding.stop();
    ASSERT_TRUE(heard) << "the sound did not end";
    ASSERT_EQ(heard->size(), 2000u);  // two rounds
    for (int i = 0; i < 2000; ++i) ASSERT_EQ((*heard)[static_cast<std::size_t>(i)], i % 1000) << i;
    EXPECT_EQ(source.seeks(), (std::vector<double>{-1.0, -1.0}));
}

}  // namespace
