#include "decoding.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace video {

namespace {

// A frame this close to a seek target counts as at it: targets come as decimal fractions.
constexpr double kSameTime = 1e-9;
// Where no frame may go undecoded: while playing.
constexpr double kDecodeAll = -std::numeric_limits<double>::infinity();

}  // namespace

void make_picture(Scaler& scaler, const AVFrame* frame, int rotation, const PixelLayout& layout,
                  Scratch& scratch, Picture& picture) {
    ImagePool::Image& image = *picture.image;
    const Size size = image.size;
    picture.size = size;
    // An image the layout does not fit gets nothing (the picture is dropped): never a write
    // past its rows.
    if (!fits(layout, image.bytes, image.pitch, size.width)) {
        picture.image.reset();
        return;
    }
    const Size upright = turned(size, rotation);  // turning back gives the coded layout
    const bool direct = layout.packed != Packed::none;
    const int bytes = direct ? layout.bytes : 4;
    if (direct && rotation == 0) {
        scaler.convert(frame, size, layout.packed, image.pixels, image.pitch);
        return;
    }
    const int pitch = upright.width * bytes;
    scratch.upright.resize(static_cast<std::size_t>(pitch) * upright.height);
    scaler.convert(frame, upright, layout.packed, scratch.upright.data(), pitch);
    if (direct) {
        turn_pixels(scratch.upright.data(), pitch, upright, rotation, image.pixels, image.pitch,
                    bytes);
        return;
    }
    const std::uint8_t* rgba = scratch.upright.data();
    if (rotation != 0) {
        scratch.turned.resize(scratch.upright.size());
        turn_pixels(rgba, pitch, upright, rotation, scratch.turned.data(), size.width * 4, 4);
        rgba = scratch.turned.data();
    }
    from_rgba(layout, rgba, size, image.pixels, image.pitch);
}

// -- Decoding ---------------------------------------------------------------------------------

Decoding::Decoding(Presenter& presenter, std::unique_ptr<PacketSource> source, SampleRing* ring,
                   int rate, int channels)
    : presenter_(presenter),
      source_(std::move(source)),
      ring_(ring != nullptr && source_->audio() != nullptr &&
                    source_->audio()->set_output(rate, channels)
                ? ring
                : nullptr),
      rotation_(source_->rotation()),
      packets_(source_->moving(), ring_ != nullptr),
      passes_take_time_(source_->moving() || ring_ != nullptr),
      sound_(channels),
      rate_(rate),
      channels_(channels) {
    reading_.packet = PacketRef(av_packet_alloc());
    source_->set_interrupt([this] { return stopping_.load(); });
    video_.last_position = source_->video() != nullptr ? source_->video()->position() : 0.0;
    // The sound read with the first frame, which comes before everything the reader reads.
    std::deque<PacketRef> early = source_->take_early_audio();
    if (ring_ != nullptr) {
        for (PacketRef& packet : early) {
            Packets::Item item;
            const double seconds =
                source_->audio_seconds(packet.packet->duration) - source_->audio_seconds(0);
            item.bytes = static_cast<std::size_t>(std::max(packet.packet->size, 0));
            item.packet = std::move(packet);
            packets_.put(Packets::audio, std::move(item), seconds);
        }
    }
}

Decoding::~Decoding() {
    stop();
    packets_.clear();
}

void Decoding::start() {
    if (running()) return;
    video_.last_queued = monotonic_seconds();
    const auto thread = [](Decoding* self, void (Decoding::*loop)()) {
        return std::thread([self, loop] {
            (self->*loop)();
            self->presenter_.thread_ends();
        });
    };
    threads_.push_back(thread(this, &Decoding::read_loop));
    threads_.push_back(thread(this, &Decoding::video_loop));
    if (ring_ != nullptr) threads_.push_back(thread(this, &Decoding::audio_loop));
}

void Decoding::stop() {
    if (!running()) return;
    stopping_ = true;
    packets_.request_stop();
    presenter_.pictures().request_stop();
    presenter_.images().request_stop();
    if (ring_ != nullptr) ring_->request_stop();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    packets_.resume();
    presenter_.pictures().resume();
    presenter_.images().resume();
    if (ring_ != nullptr) ring_->resume();
    stopping_ = false;
}

void Decoding::post(const Request& request) {
    packets_.post(request);
}

// -- reading thread ---------------------------------------------------------------------------

void Decoding::read_loop() {
    AVPacket* packet = reading_.packet.packet;
    if (packet == nullptr) return;
    while (!stopping_) {
        if (const std::optional<Request> request = packets_.request()) {
            if (!perform(*request)) return;
            continue;
        }
        if (reading_.ended) {
            if (!at_end()) return;
            continue;
        }
        if (packets_.enough()) {
            packets_.wait_room();
            continue;
        }
        PacketSource::Kind kind = PacketSource::Kind::video;
        const PacketSource::Read read = source_->read(packet, kind);
        if (read == PacketSource::Read::interrupted) return;
        if (read == PacketSource::Read::end) {
            reading_.ended = true;
            reading_.end_marked = false;
            continue;
        }
        reading_.round_read = true;
        if (kind == PacketSource::Kind::audio && ring_ == nullptr) {
            av_packet_unref(packet);
            continue;
        }
        queue_read(kind);
    }
}

bool Decoding::at_end() {
    if (reading_.end_marked) {
        packets_.wait_request();
        return true;
    }
    // A round that read nothing gives nothing the next time either (the source changed under
    // it): the loop ends here instead of going round as fast as the source goes back.
    const bool round = loop_ && passes_take_time_ && !rounds_ended_ && reading_.round_read;
    if (round && !go_round()) return false;
    if (!reading_.ended) return true;  // round again
    packets_.mark(Packets::Item::Kind::end, reading_.sound_end);
    reading_.end_marked = true;
    return true;
}

void Decoding::queue_read(PacketSource::Kind kind) {
    AVPacket* packet = reading_.packet.packet;
    AVPacket* taken = av_packet_alloc();
    if (taken == nullptr) {
        av_packet_unref(packet);
        return;
    }
    av_packet_move_ref(taken, packet);
    Packets::Item item;
    item.serial = packets_.serial();
    const bool video = kind == PacketSource::Kind::video;
    const double seconds = video ? measure_video(*taken) : measure_sound(*taken);
    item.bytes = static_cast<std::size_t>(std::max(taken->size, 0));
    if (!video) {
        const std::int64_t ts = taken->pts != AV_NOPTS_VALUE ? taken->pts : taken->dts;
        item.value = ts != AV_NOPTS_VALUE ? source_->audio_seconds(ts)
                                          : std::numeric_limits<double>::quiet_NaN();
    }
    item.packet = PacketRef(taken);
    packets_.put(video ? Packets::video : Packets::audio, std::move(item), seconds);
}

double Decoding::measure_video(const AVPacket& packet) {
    const std::int64_t ts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    if (ts == AV_NOPTS_VALUE) {
        // A raw stream's packets follow each other, one frame each.
        reading_.untimed_end += packet.duration > 0 ? source_->video_seconds(packet.duration) -
                                                          source_->video_seconds(0)
                                                    : source_->interval();
        reading_.pass_end = std::max(reading_.pass_end, reading_.untimed_end);
        return 0.0;
    }
    const double start = source_->video_seconds(ts);
    const double seconds =
        std::max<double>(0.0, source_->video_seconds(ts + packet.duration) - start);
    const double end = packet.duration > 0 ? start + seconds : start + source_->interval();
    if (plausible_end(end, source_->duration()))
        reading_.pass_end = std::max(reading_.pass_end, end);
    return seconds;
}

double Decoding::measure_sound(const AVPacket& packet) {
    double seconds = 0.0;
    if (packet.duration > 0)
        seconds = source_->audio_seconds(packet.duration) - source_->audio_seconds(0);
    // The clip lasts as long as its sound where that outlasts the pictures.
    const std::int64_t ts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    const double end = ts != AV_NOPTS_VALUE ? source_->audio_seconds(ts) + seconds : 0.0;
    if (plausible_end(end, source_->duration())) {
        reading_.sound_end = std::max(reading_.sound_end, end);
        reading_.pass_end = std::max(reading_.pass_end, end);
    }
    return seconds;
}

bool Decoding::carries_on(const Request& request) const {
    if (request.margin != 0.0 || request.from_key_frame || !reading_.sought) return false;
    if (request.target + kSameTime < *reading_.sought) return false;  // behind
    const std::optional<double> key = source_->next_key_frame(*reading_.sought);
    return key && request.target < *key;
}

bool Decoding::perform(const Request& request) {
    const bool seek = request.kind == Request::Kind::seek && source_->seekable();
    // A drag: the decoder goes on forward from where the last seek took it, where the sound of
    // the target is still queued (what the sound thread took is not read again).
    if (seek && source_->moving() && carries_on(request) &&
        packets_.carry_on(request, kSameTime, sound_kept_from_.load())) {
        reading_.sought = request.target;
        return true;
    }
    const double from = request.target - request.margin;
    const bool done = !seek        ? source_->reopen()
                      : from > 0.0 ? source_->seek(from)
                                   : source_->rewind();
    if (!done && source_->interrupted()) return false;  // asked again at the next start
    packets_.answered(request);
    rounds_ended_ = false;
    reading_.round_marked = false;
    reading_.round_read = true;
    reading_.pass_end = seek ? reading_.pass_end : 0.0;
    reading_.untimed_end = seek ? reading_.untimed_end : 0.0;
    reading_.sound_end = seek ? reading_.sound_end : 0.0;
    reading_.ended = !done;
    reading_.end_marked = !done;
    reading_.sought = seek && done ? std::optional<double>(request.target) : std::nullopt;
    // The source could not be read again: playback ends at once.
    if (!done) packets_.mark(Packets::Item::Kind::end);
    return true;
}

bool Decoding::go_round() {
    // The decoders give out what they hold at once: a source opened again may keep them
    // waiting for its writer.
    if (!reading_.round_marked) {
        double length = reading_.pass_end;
        if (!(length > 0.0)) length = source_->duration().value_or(0.0);
        if (!(length > 0.0)) length = source_->interval();
        packets_.mark(Packets::Item::Kind::loop, length);
        reading_.round_marked = true;
    }
    const bool done = source_->seekable() ? source_->rewind() : source_->reopen();
    if (!done && source_->interrupted()) return false;
    reading_.round_marked = false;
    if (!done) return true;  // it ends instead
    reading_.ended = false;
    reading_.end_marked = false;
    reading_.round_read = false;
    reading_.sought.reset();
    reading_.pass_end = 0.0;
    reading_.untimed_end = 0.0;
    reading_.sound_end = 0.0;
    return true;
}

// -- video thread -----------------------------------------------------------------------------

void Decoding::video_loop() {
    auto& queue = presenter_.pictures();
    while (!stopping_) {
        if (!video_.pending) video_.pending = next_picture();
        if (!video_.pending) return;  // asked to stop
        if (video_.pending->source && !video_.pending->image) {
            // An image comes free once the Tk thread has shown the pictures before and the X
            // server has done with them; meanwhile the decoded frame waits here.
            video_.pending->image = presenter_.images().take();
            if (!video_.pending->image) return;  // asked to stop: converted at the next start
            Scaler& scaler = video_.pending->answer ? video_.answer_scaler : video_.scaler;
            scaler.set_filter(presenter_.picture_filter.load(std::memory_order_relaxed));
            make_picture(scaler, video_.pending->source.frame, rotation_, presenter_.layout(),
                         video_.scratch, *video_.pending);
        }
        const auto pushed = queue.push(video_.pending);
        if (pushed == BoundedQueue<std::unique_ptr<Picture>>::Push::stopped) return;
        video_.last_queued = monotonic_seconds();
        if (pushed == BoundedQueue<std::unique_ptr<Picture>>::Push::wake) presenter_.wake();
    }
}

std::unique_ptr<Picture> Decoding::frame_picture(FrameRef frame, double position) {
    std::unique_ptr<Picture> picture = presenter_.take();
    picture->position = position;
    picture->offset = source_->moving() ? source_->video()->offset() : video_.still_offset;
    picture->serial = video_.serial;
    picture->source = std::move(frame);  // converted once an image is free for it
    return picture;
}

std::unique_ptr<Picture> Decoding::answer_with(FrameRef frame, double position) {
    std::unique_ptr<Picture> picture;
    if (frame) {
        picture = frame_picture(std::move(frame), position);
    } else {
        picture = presenter_.take();
        picture->end = true;
        picture->serial = video_.serial;
        picture->position = position;
    }
    picture->answer = true;
    return picture;
}

void Decoding::take_video(Packets::Item& item) {
    using Kind = Packets::Item::Kind;
    PictureDecoder& codec = *source_->video();
    if (item.kind == Kind::flush) {
        video_.serial = item.serial;
        codec.flush();
        answer_ = Answer();
        answer_.seeking = item.value;
        answer_.seek_margin = item.margin;
        answer_.round_frames = 0;
        skip_towards(codec, item.value);
        return;
    }
    if (item.kind == Kind::retarget) {
        retarget(codec, item);
        return;
    }
    if (item.serial != video_.serial || answer_.retrying) return;  // from before a request
    switch (item.kind) {
        case Kind::packet:
            if (answer_.drain != Drain::none) return;
            // Damage ends playback instead of spinning through garbage.
            if (answer_.refused.given_up_after(codec.send(item.packet.packet))) {
                codec.drain();
                answer_.drain = Drain::end;
            }
            return;
        case Kind::end:
        case Kind::loop:
            if (answer_.drain == Drain::none) codec.drain();
            answer_.drain = item.kind == Kind::end ? Drain::end : Drain::loop;
            if (item.kind == Kind::end)
                answer_.pass_sound_end = item.value;
            else
                video_.loop_step = item.value;
            return;
        default:
            return;
    }
}

void Decoding::skip_towards(PictureDecoder& codec, double target) {
    // On the way to the target, what is a frame or more before it is never shown; but a target
    // at the end or past it, or in a clip of unknown length, is answered by the last frame,
    // which nobody may know is last until the end comes.
    const std::optional<double> length = source_->duration();
    const bool inside = length && target + codec.interval() < *length + codec.offset();
    codec.skip_before(inside ? target - codec.interval() : kDecodeAll);
}

void Decoding::retarget(PictureDecoder& codec, const Packets::Item& item) {
    const double target = item.value;
    const bool decoded = answer_.round_frames > 0;
    video_.serial = item.serial;
    if (answer_.retrying || answer_.drain != Drain::none || answer_.decoded_all ||
        (decoded && codec.position() > target + kSameTime)) {
        Request request;
        request.target = target;
        request.serial = item.serial;
        request.from_key_frame = true;
        packets_.retry(request);  // refused for a newer request, whose flush comes instead
        answer_.retrying = true;
        return;
    }
    answer_.seeking = target;
    answer_.passing = true;
    answer_.held = FrameRef();
    answer_.skipped = FrameRef();
    // The last frame decoded is at or before the new target: the answer so far.
    if (decoded) {
        answer_.candidate = FrameRef(codec.frame());
        answer_.candidate_position = codec.position();
    }
    skip_towards(codec, target);
}

std::unique_ptr<Picture> Decoding::next_still() {
    using Kind = Packets::Item::Kind;
    const AVFrame* still = source_->video() ? source_->video()->frame() : nullptr;
    // The still, or a blank picture for sound alone, shown from `position` on.
    const auto show = [&](double position, bool answer) {
        std::unique_ptr<Picture> picture;
        if (still != nullptr) {
            picture = frame_picture(FrameRef(still), position);
        } else {
            picture = presenter_.take();
            picture->serial = video_.serial;
            picture->position = position;
            picture->offset = video_.still_offset;
        }
        picture->answer = answer;
        picture->hold = true;
        video_.last_position = position;
        return picture;
    };
    for (;;) {
        Packets::Item item;
        if (!packets_.get(Packets::video, item)) return nullptr;
        if (item.kind == Kind::flush) {  // answered at once, wherever the sound goes
            video_.serial = item.serial;
            video_.still_offset = 0.0;
            answer_.end_queued = false;
            return show(item.value, true);
        }
        if (item.serial != video_.serial || answer_.end_queued) continue;
        if (item.kind == Kind::loop) {  // again for the next pass, from its start
            video_.still_offset += item.value;
            return show(video_.still_offset, false);
        }
        if (item.kind == Kind::end) {
            answer_.end_queued = true;
            std::unique_ptr<Picture> end = presenter_.take();
            end->end = true;
            end->hold = true;
            end->serial = video_.serial;
            end->offset = video_.still_offset;
            end->position = std::max(video_.last_position, item.value + video_.still_offset);
            return end;
        }
    }
}

std::unique_ptr<Picture> Decoding::next_picture() {
    if (!source_->moving()) return next_still();
    PictureDecoder& codec = *source_->video();
    for (;;) {
        if (stopping_) return nullptr;
        if (answer_.resting && !rest()) return nullptr;
        // While a seek earlier is asked for, nothing counts until its answer. A newer request
        // the reading side answered heads the queue (a flush, a retarget) and comes before
        // anything of the request before, a frame held or finished ahead: a picture of it would
        // only be thrown away.
        if (answer_.retrying || packets_.serial() != video_.serial) {
            if (Step stop = take_next_video()) return std::move(*stop);
            continue;
        }
        if (answer_.held) {
            FrameRef next = std::move(answer_.held);
            video_.last_position = answer_.held_position;
            return frame_picture(std::move(next), answer_.held_position);
        }
        Step step = answer_.decoded_all ? after_last_frame(codec) : decode_next(codec);
        if (!step) continue;
        const Picture* picture = step->get();
        if (picture != nullptr && picture->answer && !picture->passing && !picture->end)
            answer_.resting = true;
        return std::move(*step);
    }
}

bool Decoding::rest() {
    // Short: the presenting side stops the threads once it took the answer.
    while (presenter_.rests_after_answer && !presenter_.clock().running() &&
           packets_.serial() == video_.serial) {
        if (stopping_) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    answer_.resting = false;
    return true;
}

Decoding::Step Decoding::take_next_video() {
    Packets::Item item;
    if (!packets_.get(Packets::video, item)) return Step(std::in_place);  // stop
    take_video(item);
    return std::nullopt;
}

Decoding::Step Decoding::decode_next(PictureDecoder& codec) {
    const Received got = codec.receive();
    if (got == Received::frame) {
        ++presenter_.decoded;
        ++answer_.round_frames;
        if (answer_.seeking) {
            Step step = seek_frame(codec.frame(), codec.position(), codec.duration());
            if (!answer_.seeking) codec.skip_before(kDecodeAll);
            return step;
        }
        return play_frame(codec.frame(), codec.position(), codec.interval());
    }
    if (got == Received::again && answer_.drain == Drain::none) return take_next_video();
    // The end of a pass. One that gave no frame gives none the next time either: the loop ends.
    if (answer_.drain == Drain::loop && answer_.round_frames > 0) {
        codec.flush();
        codec.add_offset(video_.loop_step);
        answer_.drain = Drain::none;
        answer_.round_frames = 0;
        return std::nullopt;
    }
    if (answer_.drain == Drain::loop) rounds_ended_ = true;
    answer_.decoded_all = true;
    return std::nullopt;
}

Decoding::Step Decoding::seek_frame(const AVFrame* frame, double position, double duration) {
    const double target = *answer_.seeking;
    if (position <= target + kSameTime) {
        // Lasting past the target, no later frame is at or before it: it answers now, without
        // waiting for the decoder to give out the next one. Unknown, the next frame tells.
        if (duration > 0.0 && position + duration > target + kSameTime) {
            answer_.seeking.reset();
            answer_.candidate = FrameRef();
            video_.last_position = position;
            return answer_with(FrameRef(frame), position);
        }
        answer_.candidate = FrameRef(frame);
        answer_.candidate_position = position;
        // A drag shows where it is as it goes, at most a frame per frame interval: making a
        // picture of every frame on a long way would hold up the answer.
        if (!answer_.passing || monotonic_seconds() - video_.last_queued < source_->interval())
            return std::nullopt;
        video_.last_position = position;
        std::unique_ptr<Picture> passing = answer_with(FrameRef(frame), position);
        passing->passing = true;
        return passing;
    }
    if (!answer_.candidate && look_earlier()) return std::nullopt;
    // Past the target: the last frame at or before it answers, this one comes next.
    answer_.seeking.reset();
    if (answer_.candidate) {
        answer_.held = FrameRef(frame);
        answer_.held_position = position;
        FrameRef answer = std::move(answer_.candidate);
        video_.last_position = answer_.candidate_position;
        return answer_with(std::move(answer), answer_.candidate_position);
    }
    video_.last_position = position;
    return answer_with(FrameRef(frame), position);
}

Decoding::Step Decoding::play_frame(const AVFrame* frame, double position, double interval) {
    video_.last_position = position;
    if (answer_.skipped) {
        answer_.skipped = FrameRef();
        ++presenter_.dropped;
    }
    const PlaybackClock clock = presenter_.clock();
    if (worth_converting(monotonic_seconds(), clock.due(position), interval, video_.last_queued,
                         clock.running() && !presenter_.shows_every_frame))
        return frame_picture(FrameRef(frame), position);
    answer_.skipped = FrameRef(frame);
    answer_.skipped_position = position;
    return std::nullopt;
}

Decoding::Step Decoding::after_last_frame(const PictureDecoder& codec) {
    if (answer_.seeking && !answer_.candidate && look_earlier()) return std::nullopt;
    if (answer_.seeking) {  // the target is past the last frame: the last frame answers
        answer_.seeking.reset();
        source_->video()->skip_before(kDecodeAll);
        if (answer_.candidate) {
            FrameRef last = std::move(answer_.candidate);
            video_.last_position = answer_.candidate_position;
            return answer_with(std::move(last), answer_.candidate_position);
        }
        answer_.end_queued = true;
        return answer_with(FrameRef(), video_.last_position);
    }
    // The last frame is shown even when late: it is the picture that stays.
    if (answer_.skipped) {
        FrameRef last = std::move(answer_.skipped);
        return frame_picture(std::move(last), answer_.skipped_position);
    }
    if (answer_.end_queued) return take_next_video();  // nothing more until a request
    answer_.end_queued = true;
    std::unique_ptr<Picture> end = presenter_.take();
    end->end = true;
    end->serial = video_.serial;
    end->offset = codec.offset();
    const PassEnd ends =
        pass_end(video_.last_position, codec.interval(), answer_.pass_sound_end + codec.offset());
    end->position = ends.position;
    end->hold = ends.hold;
    return end;
}

bool Decoding::look_earlier() {
    const std::optional<double> margin = earlier_margin(*answer_.seeking, answer_.seek_margin);
    if (!margin) return false;
    Request request;
    request.target = *answer_.seeking;
    request.serial = video_.serial;
    request.margin = *margin;
    packets_.retry(request);  // refused for a newer request, whose flush comes instead
    answer_.retrying = true;
    return true;
}

// -- sound thread -----------------------------------------------------------------------------

void Decoding::audio_loop() {
    SoundDecoder& codec = *source_->audio();
    while (!stopping_) {
        // What was converted but did not fit goes first, from where it stopped.
        if (sound_.block.left() > 0) {
            if (sound_.block.push_into(*ring_, sound_.serial) == SampleRing::Push::stopped) return;
            continue;
        }
        const Received got = sound_.ended ? Received::again : codec.receive();
        if (got == Received::frame) {
            place_sound(codec);
            continue;
        }
        if (got == Received::end || got == Received::error ||
            (got == Received::again && sound_.drain != Drain::none && !sound_.ended)) {
            if (sound_.drain == Drain::loop) {
                codec.flush();
                sound_.offset += sound_.step;
                sound_.place = true;
                sound_.drain = Drain::none;
                continue;
            }
            if (!sound_.ended) ring_->push_end(sound_.serial);
            sound_.ended = true;
        }
        if (!sound_.replay.empty()) {
            Packets::Item item = std::move(sound_.replay.front());
            sound_.replay.pop_front();
            take_audio(item);
            continue;
        }
        // Sound for an older request than the ring's is never heard: nothing more is taken
        // until the newer request is answered, which a drag answers with the packets still
        // queued and those kept.
        while (ring_->serial() != sound_.serial && packets_.serial() == sound_.serial) {
            if (stopping_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Packets::Item item;
        if (!packets_.get(Packets::audio, item)) return;
        take_audio(item);
    }
}

void Decoding::place_sound(SoundDecoder& codec) {
    const std::size_t frames = codec.frames();
    // Stream time less the first picture's time, plus the passes of a loop before.
    const double position = std::isnan(codec.time())
                                ? sound_.expected
                                : codec.time() + source_->audio_seconds(0) + sound_.offset;
    std::size_t skip = 0;
    if (sound_.place) {
        const Placement placement = place_block(position, sound_.expected, rate_);
        if (placement.skip >= static_cast<std::int64_t>(frames))
            return;  // all before the target; the next block is placed too
        skip = static_cast<std::size_t>(placement.skip);
        if (placement.pad > 0) {
            sound_.block.pad(static_cast<std::size_t>(placement.pad));
            sound_.expected += static_cast<double>(placement.pad) / rate_;
        }
        sound_.place = false;
    }
    const std::size_t channels = static_cast<std::size_t>(channels_);
    sound_.block.append(codec.samples() + skip * channels, frames - skip);
    sound_.expected += static_cast<double>(frames - skip) / rate_;
}

void Decoding::take_audio(Packets::Item& item) {
    using Kind = Packets::Item::Kind;
    constexpr std::size_t kKept = 128;  // some seconds of sound
    SoundDecoder& codec = *source_->audio();
    if (item.kind == Kind::flush) {
        // A seek tried again earlier: what the try before sent is not the target's sound.
        if (item.margin > 0.0) ring_->clear(item.serial);
        codec.flush();
        std::deque<Packets::Item> kept = std::move(sound_.kept);
        sound_ = SoundState(channels_);
        sound_.serial = item.serial;
        sound_.expected = item.value;
        if (item.carried) {
            // A drag: again from the packet before the one the target is in (the decoder
            // starts up on it), each for the new serial.
            std::size_t from = 0;
            for (std::size_t i = 0; i < kept.size(); ++i) {
                if (kept[i].value <= item.value) from = i > 0 ? i - 1 : 0;
            }
            for (std::size_t i = from; i < kept.size(); ++i) {
                kept[i].serial = item.serial;
                sound_.replay.push_back(std::move(kept[i]));
            }
        }
        sound_kept_from_ = std::numeric_limits<double>::infinity();
        return;
    }
    if (item.serial != sound_.serial || sound_.ended) return;
    if (item.kind == Kind::packet) {
        // A refused sound packet is a gap in the sound, not its end: the next one goes on.
        if (sound_.drain == Drain::none) static_cast<void>(codec.send(item.packet.packet));
        sound_.kept.push_back(std::move(item));
        if (sound_.kept.size() > kKept) sound_.kept.pop_front();
        const double from = sound_.kept.front().value;
        sound_kept_from_ = std::isnan(from) ? std::numeric_limits<double>::infinity() : from;
        return;
    }
    if (sound_.drain == Drain::none) codec.drain();
    sound_.drain = item.kind == Kind::end ? Drain::end : Drain::loop;
    sound_.step = item.value;
}

}  // namespace video
