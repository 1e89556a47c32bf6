#include "decoding.hpp"

#include <algorithm>
#include <cmath>

#include <tcl.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace video {

namespace {

// The reading side stops while both queues hold this much, or all of them this many bytes.
constexpr double kEnoughSeconds = 1.0;
constexpr std::size_t kEnoughPackets = 25;
constexpr std::size_t kMostBytes = 32u << 20;

// A frame this close to a seek target counts as at it: targets come as decimal fractions.
constexpr double kSameTime = 1e-9;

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

// -- Packets ----------------------------------------------------------------------------------

void Packets::put(Stream stream, Item item, double seconds) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (item.packet) {
            bytes_[stream] += static_cast<std::size_t>(std::max(item.packet.packet->size, 0));
            seconds_[stream] += seconds;
        }
        items_[stream].push_back(std::move(item));
    }
    ready_.notify_all();
}

bool Packets::get(Stream stream, Item& item) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return stopping_ || !items_[stream].empty(); });
    if (stopping_) return false;
    item = std::move(items_[stream].front());
    items_[stream].pop_front();
    if (item.packet) {
        bytes_[stream] -= std::min<std::size_t>(
            bytes_[stream], static_cast<std::size_t>(std::max(item.packet.packet->size, 0)));
    }
    if (items_[stream].empty()) {
        bytes_[stream] = 0;
        seconds_[stream] = 0.0;
    }
    lock.unlock();
    room_.notify_all();
    return true;
}

bool Packets::enough_locked() const {
    if (bytes_[video] + bytes_[audio] > kMostBytes) return true;
    const auto full = [&](int stream) {
        return items_[stream].size() >= kEnoughPackets &&
               (seconds_[stream] >= kEnoughSeconds || seconds_[stream] == 0.0);
    };
    if (!pictures_) return audio_ && full(audio);
    return full(video) && (!audio_ || full(audio));
}

bool Packets::enough() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return enough_locked();
}

void Packets::wait_room() {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return stopping_ || request_ || !enough_locked(); });
}

void Packets::wait_request() {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return stopping_ || request_.has_value(); });
}

void Packets::post(const Request& request) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        request_ = request;
    }
    room_.notify_all();
}

void Packets::retry(const Request& request) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (request_ || request.serial != serial_) return;
        request_ = request;
    }
    room_.notify_all();
}

std::optional<Request> Packets::request() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return request_;
}

void Packets::answered(const Request& request) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int stream = 0; stream < 2; ++stream) {
            items_[stream].clear();
            bytes_[stream] = 0;
            seconds_[stream] = 0.0;
            Item flush;
            flush.kind = Item::Kind::flush;
            flush.serial = request.serial;
            flush.value = request.target;
            flush.margin = request.margin;
            if (stream == video || audio_) items_[stream].push_back(std::move(flush));
        }
        serial_ = request.serial;
        if (request_ && request_->serial == request.serial) request_.reset();
    }
    ready_.notify_all();
}

void Packets::mark(Item::Kind kind, double value) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int stream = 0; stream < 2; ++stream) {
            if (stream == audio && !audio_) continue;
            Item item;
            item.kind = kind;
            item.serial = serial_;
            item.value = value;
            items_[stream].push_back(std::move(item));
        }
    }
    ready_.notify_all();
}

unsigned Packets::serial() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return serial_;
}

void Packets::request_stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    room_.notify_all();
}

void Packets::resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
}

void Packets::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& items : items_) items.clear();
}

// -- Decoding ---------------------------------------------------------------------------------

Decoding::Decoding(Presenter& presenter, std::unique_ptr<Source> source, SampleRing* ring, int rate,
                   int channels)
    : presenter_(presenter),
      source_(std::move(source)),
      ring_(ring != nullptr && source_->audio() != nullptr &&
                    source_->audio()->set_output(rate, channels)
                ? ring
                : nullptr),
      rotation_(source_->rotation()),
      packets_(source_->moving(), ring_ != nullptr),
      passes_take_time_(source_->moving() || ring_ != nullptr),
      read_packet_(av_packet_alloc()),
      sound_(channels),
      rate_(rate),
      channels_(channels) {
    source_->set_interrupt([this] { return stopping_.load(); });
    last_position_ = source_->video() != nullptr ? source_->video()->position() : 0.0;
    // The sound read with the first frame, which comes before everything the reader reads.
    std::deque<PacketRef> early = source_->take_early_audio();
    if (ring_ != nullptr) {
        for (PacketRef& packet : early) {
            Packets::Item item;
            const double seconds =
                source_->audio_seconds(packet.packet->duration) - source_->audio_seconds(0);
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
    last_queued_ = monotonic_seconds();
    // The threads allocate through Tcl (wake events), which keeps a cache for each thread that
    // allocates and frees it only when told the thread is done.
    const auto thread = [](Decoding* self, void (Decoding::*loop)()) {
        return std::thread([self, loop] {
            (self->*loop)();
            Tcl_FinalizeThread();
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
    AVPacket* packet = read_packet_.packet;
    if (packet == nullptr) return;
    while (!stopping_) {
        if (const std::optional<Request> request = packets_.request()) {
            if (!perform(*request)) return;
            continue;
        }
        if (read_ended_) {
            if (!end_marked_) {
                if (loop_ && passes_take_time_ && !rounds_ended_ && !go_round()) return;
                if (!read_ended_) continue;  // round again
                packets_.mark(Packets::Item::Kind::end, sound_end_);
                end_marked_ = true;
                continue;
            }
            packets_.wait_request();
            continue;
        }
        if (packets_.enough()) {
            packets_.wait_room();
            continue;
        }
        Source::Kind kind = Source::Kind::video;
        const Source::Read read = source_->read(packet, kind);
        if (read == Source::Read::interrupted) return;
        if (read == Source::Read::end) {
            read_ended_ = true;
            end_marked_ = false;
            continue;
        }
        if (kind == Source::Kind::audio && ring_ == nullptr) {
            av_packet_unref(packet);
            continue;
        }
        AVPacket* taken = av_packet_alloc();
        if (taken == nullptr) {
            av_packet_unref(packet);
            continue;
        }
        av_packet_move_ref(taken, packet);
        Packets::Item item;
        item.serial = packets_.serial();
        double seconds = 0.0;
        if (kind == Source::Kind::video) {
            const std::int64_t ts = taken->pts != AV_NOPTS_VALUE ? taken->pts : taken->dts;
            if (ts != AV_NOPTS_VALUE) {
                const double start = source_->video_seconds(ts);
                seconds =
                    std::max<double>(0.0, source_->video_seconds(ts + taken->duration) - start);
                const double end =
                    taken->duration > 0 ? start + seconds : start + source_->interval();
                // A time far past the known end is damage, not length.
                const std::optional<double> known = source_->duration();
                if (std::isfinite(end) && (!known || end <= *known + 1.0))
                    pass_end_ = std::max(pass_end_, end);
            } else {
                // A raw stream's packets follow each other, one frame each.
                untimed_end_ += taken->duration > 0 ? source_->video_seconds(taken->duration) -
                                                          source_->video_seconds(0)
                                                    : source_->interval();
                pass_end_ = std::max(pass_end_, untimed_end_);
            }
        } else {
            if (taken->duration > 0)
                seconds = source_->audio_seconds(taken->duration) - source_->audio_seconds(0);
            // The clip lasts as long as its sound where that outlasts the pictures.
            const std::int64_t ts = taken->pts != AV_NOPTS_VALUE ? taken->pts : taken->dts;
            const double end = ts != AV_NOPTS_VALUE ? source_->audio_seconds(ts) + seconds : 0.0;
            const std::optional<double> known = source_->duration();
            if (std::isfinite(end) && (!known || end <= *known + 1.0)) {
                sound_end_ = std::max(sound_end_, end);
                pass_end_ = std::max(pass_end_, end);
            }
        }
        item.packet = PacketRef(taken);
        packets_.put(kind == Source::Kind::video ? Packets::video : Packets::audio, std::move(item),
                     seconds);
    }
}

bool Decoding::perform(const Request& request) {
    const bool seek = request.kind == Request::Kind::seek && source_->seekable();
    const double from = request.target - request.margin;
    const bool done = !seek        ? source_->reopen()
                      : from > 0.0 ? source_->seek(from)
                                   : source_->rewind();
    if (!done && source_->interrupted()) return false;  // asked again at the next start
    packets_.answered(request);
    rounds_ended_ = false;
    round_marked_ = false;
    pass_end_ = seek ? pass_end_ : 0.0;
    untimed_end_ = seek ? untimed_end_ : 0.0;
    sound_end_ = seek ? sound_end_ : 0.0;
    read_ended_ = !done;
    end_marked_ = !done;
    // The source could not be read again: playback ends at once.
    if (!done) packets_.mark(Packets::Item::Kind::end);
    return true;
}

bool Decoding::go_round() {
    // The decoders give out what they hold at once: a source opened again may keep them
    // waiting for its writer.
    if (!round_marked_) {
        double length = pass_end_;
        if (!(length > 0.0)) length = source_->duration().value_or(0.0);
        if (!(length > 0.0)) length = source_->interval();
        packets_.mark(Packets::Item::Kind::loop, length);
        round_marked_ = true;
    }
    const bool done = source_->seekable() ? source_->rewind() : source_->reopen();
    if (!done && source_->interrupted()) return false;
    round_marked_ = false;
    if (!done) return true;  // it ends instead
    read_ended_ = false;
    end_marked_ = false;
    pass_end_ = 0.0;
    untimed_end_ = 0.0;
    sound_end_ = 0.0;
    return true;
}

// -- video thread -----------------------------------------------------------------------------

void Decoding::video_loop() {
    auto& queue = presenter_.pictures();
    while (!stopping_) {
        if (!pending_) pending_ = next_picture();
        if (!pending_) return;  // asked to stop
        if (pending_->source && !pending_->image) {
            // An image comes free once the Tk thread has shown the pictures before and the X
            // server has done with them; meanwhile the decoded frame waits here.
            pending_->image = presenter_.images().take();
            if (!pending_->image) return;  // asked to stop: converted at the next start
            scaler_.set_filter(presenter_.picture_filter.load(std::memory_order_relaxed));
            make_picture(scaler_, pending_->source.frame, rotation_, presenter_.layout(), scratch_,
                         *pending_);
        }
        const auto pushed = queue.push(pending_);
        if (pushed == BoundedQueue<std::unique_ptr<Picture>>::Push::stopped) return;
        last_queued_ = monotonic_seconds();
        if (pushed == BoundedQueue<std::unique_ptr<Picture>>::Push::wake) presenter_.wake();
    }
}

std::unique_ptr<Picture> Decoding::frame_picture(FrameRef frame, double position) {
    std::unique_ptr<Picture> picture = presenter_.take();
    picture->position = position;
    picture->offset = source_->moving() ? source_->video()->offset() : still_offset_;
    picture->serial = video_serial_;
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
        picture->serial = video_serial_;
        picture->position = position;
    }
    picture->answer = true;
    return picture;
}

void Decoding::take_video(Packets::Item& item) {
    using Kind = Packets::Item::Kind;
    VideoCodec& codec = *source_->video();
    if (item.kind == Kind::flush) {
        video_serial_ = item.serial;
        codec.flush();
        seeking_ = item.value;
        seek_margin_ = item.margin;
        retrying_ = false;
        round_frames_ = 0;
        pass_sound_end_ = 0.0;
        candidate_ = FrameRef();
        held_ = FrameRef();
        skipped_ = FrameRef();
        drain_ = Drain::none;
        decoded_all_ = false;
        end_queued_ = false;
        refused_.reset();
        return;
    }
    if (item.serial != video_serial_ || retrying_) return;  // from before a request
    switch (item.kind) {
        case Kind::packet:
            if (drain_ != Drain::none) return;
            // Damage ends playback instead of spinning through garbage.
            if (refused_.given_up_after(codec.send(item.packet.packet))) {
                codec.drain();
                drain_ = Drain::end;
            }
            return;
        case Kind::end:
        case Kind::loop:
            if (drain_ == Drain::none) codec.drain();
            drain_ = item.kind == Kind::end ? Drain::end : Drain::loop;
            if (item.kind == Kind::end)
                pass_sound_end_ = item.value;
            else
                loop_step_ = item.value;
            return;
        default:
            return;
    }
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
            picture->serial = video_serial_;
            picture->position = position;
            picture->offset = still_offset_;
        }
        picture->answer = answer;
        picture->hold = true;
        last_position_ = position;
        return picture;
    };
    for (;;) {
        Packets::Item item;
        if (!packets_.get(Packets::video, item)) return nullptr;
        if (item.kind == Kind::flush) {  // answered at once, wherever the sound goes
            video_serial_ = item.serial;
            still_offset_ = 0.0;
            end_queued_ = false;
            return show(item.value, true);
        }
        if (item.serial != video_serial_ || end_queued_) continue;
        if (item.kind == Kind::loop) {  // again for the next pass, from its start
            still_offset_ += item.value;
            return show(still_offset_, false);
        }
        if (item.kind == Kind::end) {
            end_queued_ = true;
            std::unique_ptr<Picture> end = presenter_.take();
            end->end = true;
            end->hold = true;
            end->serial = video_serial_;
            end->offset = still_offset_;
            end->position = std::max(last_position_, item.value + still_offset_);
            return end;
        }
    }
}

std::unique_ptr<Picture> Decoding::next_picture() {
    if (!source_->moving()) return next_still();
    VideoCodec& codec = *source_->video();
    const double interval = codec.interval();
    for (;;) {
        if (stopping_) return nullptr;
        std::optional<double> position;
        const AVFrame* frame = nullptr;
        if (held_) {
            FrameRef next = std::move(held_);
            last_position_ = held_position_;
            return frame_picture(std::move(next), held_position_);
        }
        if (retrying_) {  // until the seek earlier is answered
            Packets::Item item;
            if (!packets_.get(Packets::video, item)) return nullptr;
            take_video(item);
            continue;
        }
        if (decoded_all_) {
            if (seeking_ && !candidate_ && look_earlier()) continue;
            if (seeking_) {  // the target is past the last frame: the last frame answers
                seeking_.reset();
                if (candidate_) {
                    FrameRef last = std::move(candidate_);
                    last_position_ = candidate_position_;
                    return answer_with(std::move(last), candidate_position_);
                }
                end_queued_ = true;
                return answer_with(FrameRef(), last_position_);
            }
            // The last frame is shown even when late: it is the picture that stays.
            if (skipped_) {
                FrameRef last = std::move(skipped_);
                return frame_picture(std::move(last), skipped_position_);
            }
            if (!end_queued_) {
                end_queued_ = true;
                std::unique_ptr<Picture> end = presenter_.take();
                end->end = true;
                end->serial = video_serial_;
                end->position = end_of_stream(last_position_, interval);
                end->offset = codec.offset();
                // Sound that outlasts the pictures plays on, the last picture held.
                const double sound_end = pass_sound_end_ + codec.offset();
                end->hold = sound_end > end->position + kSameTime;
                end->position = std::max(end->position, sound_end);
                return end;
            }
            // Nothing more until a request.
            Packets::Item item;
            if (!packets_.get(Packets::video, item)) return nullptr;
            take_video(item);
            continue;
        }
        const Received got = codec.receive();
        if (got == Received::frame) {
            ++presenter_.decoded;
            ++round_frames_;
            frame = codec.frame();
            position = codec.position();
        } else if (got == Received::end || got == Received::error ||
                   (got == Received::again && drain_ != Drain::none)) {
            // A pass that gave no frame gives none the next time either: the loop ends.
            if (drain_ == Drain::loop && round_frames_ > 0) {
                codec.flush();
                codec.add_offset(loop_step_);
                drain_ = Drain::none;
                round_frames_ = 0;
                continue;
            }
            if (drain_ == Drain::loop) rounds_ended_ = true;
            decoded_all_ = true;
            continue;
        } else {
            Packets::Item item;
            if (!packets_.get(Packets::video, item)) return nullptr;
            take_video(item);
            continue;
        }

        if (seeking_) {
            if (*position <= *seeking_ + kSameTime) {
                candidate_ = FrameRef(frame);
                candidate_position_ = *position;
                continue;
            }
            if (!candidate_ && look_earlier()) continue;
            // Past the target: the last frame at or before it answers, this one comes next.
            seeking_.reset();
            if (candidate_) {
                held_ = FrameRef(frame);
                held_position_ = *position;
                FrameRef answer = std::move(candidate_);
                last_position_ = candidate_position_;
                return answer_with(std::move(answer), candidate_position_);
            }
            last_position_ = *position;
            return answer_with(FrameRef(frame), *position);
        }

        last_position_ = *position;
        if (skipped_) {
            skipped_ = FrameRef();
            ++presenter_.dropped;
        }
        const PlaybackClock clock = presenter_.clock();
        if (worth_converting(monotonic_seconds(), clock.due(*position), interval, last_queued_,
                             clock.running() && !presenter_.shows_every_frame))
            return frame_picture(FrameRef(frame), *position);
        skipped_ = FrameRef(frame);
        skipped_position_ = *position;
    }
}

bool Decoding::look_earlier() {
    const std::optional<double> margin = earlier_margin(*seeking_, seek_margin_);
    if (!margin) return false;
    Request request;
    request.target = *seeking_;
    request.serial = video_serial_;
    request.margin = *margin;
    packets_.retry(request);  // refused for a newer request, whose flush comes instead
    retrying_ = true;
    return true;
}

// -- sound thread -----------------------------------------------------------------------------

void Decoding::audio_loop() {
    AudioCodec& codec = *source_->audio();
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
        Packets::Item item;
        if (!packets_.get(Packets::audio, item)) return;
        take_audio(item);
    }
}

void Decoding::place_sound(AudioCodec& codec) {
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

void Decoding::take_audio(const Packets::Item& item) {
    using Kind = Packets::Item::Kind;
    AudioCodec& codec = *source_->audio();
    if (item.kind == Kind::flush) {
        // A seek tried again earlier: what the try before sent is not the target's sound.
        if (item.margin > 0.0) ring_->clear(item.serial);
        codec.flush();
        sound_ = SoundState(channels_);
        sound_.serial = item.serial;
        sound_.expected = item.value;
        return;
    }
    if (item.serial != sound_.serial || sound_.ended) return;
    if (item.kind == Kind::packet) {
        // A refused sound packet is a gap in the sound, not its end: the next one goes on.
        if (sound_.drain == Drain::none) static_cast<void>(codec.send(item.packet.packet));
        return;
    }
    if (sound_.drain == Drain::none) codec.drain();
    sound_.drain = item.kind == Kind::end ? Drain::end : Drain::loop;
    sound_.step = item.value;
}

}  // namespace video
