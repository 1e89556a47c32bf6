#include "engine.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "tcl_eval.hpp"

namespace video {

namespace {

double now() {
    return monotonic_seconds();
}

// Pictures queued, the one the decoding thread fills meanwhile, the one on screen and the one it
// replaced, which the X server may still be reading: images enough that the decoding thread
// rarely waits for the server.
constexpr int kQueued = 3;
constexpr int kImages = kQueued + 3;

// While a picture is held and the sound plays on, the position is told this often.
constexpr double kHeldPositionStep = 0.25;

// The decoding side's message to the Tk thread: a picture is queued for an empty queue.
struct WakeEvent {
    Tcl_Event header;  // first, as Tcl requires
    void* engine;
};

}  // namespace

// -- lifetime ---------------------------------------------------------------------------------

std::shared_ptr<Engine> Engine::create(Tcl_Interp* interp, Tk_Window window, FrameImage* image,
                                       bool scaled) {
    std::shared_ptr<Engine> engine(new Engine(interp, window, image, scaled));
    engine->self_ = engine;
    Tk_CreateEventHandler(window, StructureNotifyMask, &Engine::on_structure, engine.get());
    return engine;
}

Engine::Engine(Tcl_Interp* interp, Tk_Window window, FrameImage* image, bool scaled)
    : interp_(interp),
      window_(window),
      path_(Tk_PathName(window)),
      scaling_{scaled, false, {}},
      tk_thread_(Tcl_GetCurrentThread()),
      picture_path_(interp, window, *image, kImages),
      queue_(kQueued) {
    rests_after_answer = true;
}

Engine::~Engine() {
    // Normally the window's destruction has stopped everything already.
    decoding_.reset();
    sound_.reset();
}

void Engine::on_structure(ClientData data, XEvent* event) {
    auto* engine = static_cast<Engine*>(data);
    if (event->type == ConfigureNotify) {
        engine->resized();
    } else if (event->type == DestroyNotify) {
        // The engine may go with the window's reference; it must outlive the shutdown.
        std::shared_ptr<Engine> keep = std::move(engine->self_);
        engine->shutdown();
    }
}

void Engine::shutdown() {
    if (phase_.state == State::gone) return;
    apply(Event::destroy);
    if (position_timer_ != nullptr) Tcl_DeleteTimerHandler(position_timer_);
    position_timer_ = nullptr;
    pool_.drain();
    shown_.reset();
    picture_path_.close();
    Tk_DeleteEventHandler(window_, StructureNotifyMask, &Engine::on_structure, this);
    window_ = nullptr;
}

// -- the one transition -----------------------------------------------------------------------

void Engine::apply(Event event, double target) {
    const Transition step = transition(phase_, event);
    if (!step.legal) return;
    if (step.effects & effect::teardown) teardown();
    if (step.effects & effect::halt) halt();
    if (step.effects & effect::quiesce) quiesce();
    phase_ = step.next;
    if (step.effects & effect::to_first) go_to(0.0);
    if (step.effects & effect::seek) go_to(target);
    if (step.effects & effect::start) start();
    if (step.effects & effect::ended) queue_event("<<Ended>>");
    if (step.effects & effect::look) service();
}

void Engine::quiesce() {
    if (decoding_) decoding_->stop();
    Tcl_DeleteEvents(&Engine::is_own_wake, this);
    queue_.unwait();
}

void Engine::teardown() {
    quiesce();
    cancel_timer();
    for (auto& picture : queue_.clear()) recycle(std::move(picture));
    decoding_.reset();
    sound_.reset();  // closes the device: its thread is gone
}

void Engine::halt() {
    const double t = now();
    cancel_timer();
    clock_stop(t);
    if (sound_) sound_->pause(t);
}

void Engine::start() {
    const double t = now();
    clock_start(t);
    if (sound_) sound_->play(t);
    decoding_->start();
    service();
}

// -- operations -------------------------------------------------------------------------------

void Engine::load(std::unique_ptr<Source> source) {
    if (phase_.state == State::gone) return;
    apply(Event::load);
    restart_counts(source->video() != nullptr);
    timing_log_.clear();
    info_ = clip_info(*source);
    interval_ = source->interval();
    seekable_ = source->seekable();
    open_sound(source->audio_info());
    update_frames_wait();
    show_first(*source);
    SampleRing* ring = sound_ ? &sound_->ring() : nullptr;
    const int rate = sound_ ? sound_->rate() : 0;
    const int channels = sound_ ? sound_->channels() : 0;
    decoding_ = std::make_unique<Decoding>(*this, std::move(source), ring, rate, channels);
    decoding_->set_loop(loop_);
    if (info_.duration) queue_event("<<Duration>>");
    queue_event("<<Loaded>>");
}

ClipInfo Engine::clip_info(Source& source) {
    ClipInfo info;
    info.duration = source.duration();
    info.frame_rate = source.frame_rate();
    info.size = source.coded_size();
    info.rotation = source.rotation();
    info.average_rate_num = source.average_rate_num();
    info.average_rate_den = source.average_rate_den();
    info.tags = source.tags();
    if (source.video() != nullptr) info.video_codec = source.video_codec();
    return info;
}

void Engine::open_sound(const std::optional<AudioInfo>& audio) {
    if (!audio) return;
    info_.has_audio = true;
    info_.rate = audio->rate;
    info_.channels = audio->channels;
    info_.audio_codec = audio->codec;
    std::string error = audio->error;
    try {
        if (error.empty()) sound_ = Sound::open(audio->rate, audio->channels);
    } catch (const std::runtime_error& failure) {
        error = failure.what();
    }
    if (!sound_) {
        info_.error = error;
        return;
    }
    info_.rate = sound_->rate();
    info_.channels = sound_->channels();
    info_.device = sound_->device();
    sound_->set_volume(volume_);
    sound_->set_muted(muted_);
    sound_->ring().reset(serial_, 0.0);
}

void Engine::restart_counts(bool pictures) {
    tail_.reset();
    serial_ = 0;  // a new decoding side counts its requests from the start
    decoded = pictures ? 1 : 0;
    presented_ = 0;
    dropped = 0;
    clock_reset(0.0);
    position_events_.forget();
    second_ = 0.0;
}

void Engine::show_first(Source& source) {
    VideoCodec* const video = source.video();
    inner_ = inner_size();
    display_ = upright_display(info_.size, source.aspect(), info_.rotation);
    info_.display_size = video != nullptr ? display_.size : Size{};
    picture_path_.pool().resize(picture_size());

    std::unique_ptr<Picture> first = take();
    first->serial = serial_;
    first->hold = !source.moving();
    if (video != nullptr) {
        first->position = video->position();
        first->source = FrameRef(video->frame());
        first->image = picture_path_.pool().take_now();
        if (first->image)
            make_picture(tk_scaler_, first->source.frame, info_.rotation, layout(), tk_scratch_,
                         *first);
    }
    if (present(std::move(first), video != nullptr)) return;
    // No image for it (out of memory, or the label's image was deleted): the label shows
    // nothing rather than the last clip's picture, and the frame counts as dropped.
    ++dropped;
    show_nothing();
}

void Engine::play() {
    apply(Event::play);
}

void Engine::pause() {
    apply(Event::pause);
}

void Engine::stop() {
    apply(Event::stop);
}

void Engine::seek(double seconds) {
    double target = std::max(seconds, 0.0);
    if (info_.duration) target = std::min(target, *info_.duration);
    apply(Event::seek, target);
}

void Engine::go_to(double position) {
    ++serial_;
    for (auto& picture : queue_.clear()) recycle(std::move(picture));
    if (sound_) sound_->reset(serial_, position);
    seek_target_ = position;
    tail_.reset();
    {
        std::lock_guard<std::mutex> lock(clock_mutex_);
        clock_.move(position, now());
    }
    second_event();
    // The decoding side seeks, or opens the source again: nothing that reads a source runs
    // here, where a FIFO without a writer would hold the whole process.
    decoding_->post(Request{Request::Kind::seek, position, serial_});
    decoding_->start();
    service();  // waits for the answer
}

double Engine::position() const {
    if (phase_.seeking) return seek_target_;
    if (!shown_) return 0.0;
    const double shown = std::max(0.0, shown_->position - shown_->offset);
    if (!shown_->hold && !tail_) return shown;
    // A picture held while the sound plays on: the clock (the sound's) tells.
    double heard = 0.0;
    {
        std::lock_guard<std::mutex> lock(clock_mutex_);
        heard = clock_.position(now()) - shown_->offset;
    }
    if (tail_) heard = std::min(heard, *tail_ - shown_->offset);
    return std::max(shown, heard);
}

long Engine::frame_number() const {
    if (phase_.seeking) return frame_index(seek_target_, info_.frame_rate, info_.duration, false);
    if (!shown_) return 0;
    return frame_index(shown_->position - shown_->offset, info_.frame_rate, info_.duration, true);
}

ClipInfo Engine::info() const {
    ClipInfo info = info_;
    info.presentation = picture_path_.presentation();
    return info;
}

std::optional<Rgba> Engine::shown_rgba() {
    if (!shown_ || !shown_->image) return std::nullopt;
    const ImagePool::Image& image = *shown_->image;
    if (!fits(layout(), image.bytes, image.pitch, image.size.width)) return std::nullopt;
    tk_rgba_.resize(static_cast<std::size_t>(image.size.width) * image.size.height * 4);
    to_rgba(layout(), image.pixels, image.pitch, image.size, tk_rgba_.data());
    return Rgba{tk_rgba_.data(), image.size};
}

std::optional<Size> Engine::shown_picture_size() const {
    if (!shown_ || !shown_->image) return std::nullopt;
    const ImagePool::Image& image = *shown_->image;
    if (!fits(layout(), image.bytes, image.pitch, image.size.width)) return std::nullopt;
    return image.size;
}

void Engine::shown_rgba_rows(std::uint8_t* const* rows) const {
    const ImagePool::Image& image = *shown_->image;
    for (int y = 0; y < image.size.height; ++y)
        to_rgba(layout(), image.pixels + static_cast<std::ptrdiff_t>(y) * image.pitch, image.pitch,
                Size{image.size.width, 1}, rows[y]);
}

bool Engine::snapshot(const std::string& photo) {
    const std::optional<Rgba> rgba = shown_rgba();
    if (!rgba) return false;
    Tk_PhotoHandle handle = Tk_FindPhoto(interp_, photo.c_str());
    if (handle == nullptr) return false;  // someone deleted the image
    return fill_photo(interp_, handle, rgba->pixels, rgba->size.width * 4, rgba->size);
}

void Engine::set_scaling(const Scaling& scaling) {
    scaling_ = scaling;
    if (phase_.state == State::empty || phase_.state == State::gone) return;
    picture_path_.pool().resize(picture_size());
    redo_shown();
}

Size Engine::requested_size() const {
    if (phase_.state == State::empty || phase_.state == State::gone || !info_.video_codec)
        return {};
    const Size screen{WidthOfScreen(Tk_Screen(window_)), HeightOfScreen(Tk_Screen(window_))};
    return request_size(display_.size, display_.aspect, screen);
}

void Engine::set_picture_filter(int filter) {
    picture_filter.store(filter, std::memory_order_relaxed);
    tk_scaler_.set_filter(filter);
}

void Engine::set_volume(double volume) {
    volume_ = volume;
    if (sound_) sound_->set_volume(volume);
}

void Engine::set_muted(bool muted) {
    muted_ = muted;
    if (sound_) sound_->set_muted(muted);
}

void Engine::set_loop(bool loop) {
    loop_ = loop;
    if (decoding_) decoding_->set_loop(loop);
}

void Engine::set_consistent_frame_rate(bool consistent) {
    consistent_frame_rate_ = consistent;
    update_frames_wait();
}

std::optional<Sound::Timing> Engine::sound_timing() const {
    if (!sound_) return std::nullopt;
    return sound_->timing();
}

Stats Engine::stats() const {
    return {decoded.load(), presented_.load(), dropped.load()};
}

// -- Tk thread --------------------------------------------------------------------------------

void Engine::service() {
    using Step = Next::Step;
    while (phase_.state != State::gone) {
        const double t = now();
        const Next next = queue_.inspect(
            [&](const std::unique_ptr<Picture>* head, const std::unique_ptr<Picture>* after) {
                return next_step(t, head != nullptr ? head->get() : nullptr,
                                 after != nullptr ? after->get() : nullptr);
            });
        switch (next.step) {
            case Step::empty:  // the decoding side wakes us with the next picture
            case Step::hold:
                return;
            case Step::stale:
                recycle(queue_.pop());
                break;
            case Step::answer:
                answered(queue_.pop());
                break;
            case Step::wait:
                arm_timer(next.wait);
                if (next.tick) {
                    position_event();
                    second_event();
                }
                return;
            case Step::drop:
                recycle(queue_.pop());
                ++dropped;
                break;
            case Step::late:
                move_clock(next.late_position);
                [[fallthrough]];
            case Step::present:
                // Not shown (see present): dropped, and the picture before stays.
                if (!present(queue_.pop(), true)) ++dropped;
                if (position_events_.wait(now()) == 0.0) position_event();
                second_event();
                break;
            case Step::end:
                recycle(queue_.pop());
                apply(Event::end);
                return;
        }
    }
}

Engine::Next Engine::next_step(double t, const Picture* head, const Picture* after) {
    using Step = Next::Step;
    Next next;
    if (head == nullptr) return next;
    if (head->serial != serial_) return {Step::stale};
    if (head->answer) return {Step::answer};
    if (phase_.state != State::playing) return {Step::hold};
    // Read under the queue's lock: a picture that answers a request was queued after the clock
    // moved for it.
    const PlaybackClock clock = this->clock();
    const double due = clock.due(head->position);
    if (head->end) {
        next.step = due - t > kEarly ? Step::wait : Step::end;
        next.wait = due - t;
        if (head->hold) {
            // The position goes on without pictures: told as it does.
            tail_ = head->position;
            if (next.wait > kHeldPositionStep) {
                next.wait = kHeldPositionStep;
                next.tick = true;
            }
        }
        return next;
    }
    // Shown as much ahead of its time as the X server takes to read it, so that it is on screen
    // when the clock says: the viewer's now and the listener's agree. Never more than half its
    // time early, whatever a busy thread made of the reports.
    const double ahead =
        std::min(timing_log_.display_latency().value_or(0.0), std::max(interval_, 0.0) / 2);
    // The last picture is never dropped for the end marker: it is what stays.
    std::optional<double> next_due;
    if (after != nullptr && !after->end && after->serial == serial_ && !after->answer)
        next_due = clock.due(after->position) - ahead;
    const Decision decision = decide(t, due - ahead, next_due);
    next.step = decision.action == Action::wait   ? Step::wait
                : decision.action == Action::drop ? Step::drop
                                                  : Step::present;
    next.wait = decision.wait;
    // Every frame shown: one past its time holds the clock, due now, instead of giving way to
    // its successor.
    if (next.step != Step::wait && shows_every_frame &&
        (next.step == Step::drop || too_late(t, due, interval_))) {
        next.step = Step::late;
        next.late_position = head->position;
    }
    return next;
}

void Engine::answered(std::unique_ptr<Picture> picture) {
    if (picture->passing) {  // on a drag's way: shown, the seek going on
        // A drag moves one way: a picture on the way behind the one on screen is passed over.
        if (shown_ && picture->position < shown_->position) {
            recycle(std::move(picture));
            return;
        }
        if (!present(std::move(picture), true)) ++dropped;
        return;
    }
    if (sound_) sound_->release(serial_);
    if (picture->end) {  // the source could not be read again
        recycle(std::move(picture));
        apply(Event::refused);
        return;
    }
    // Not shown: dropped; the seek is over all the same, the picture before staying.
    if (!present(std::move(picture), true)) ++dropped;
    apply(Event::answer);
    position_event();
    second_event();
}

bool Engine::present(std::unique_ptr<Picture> picture, bool counted) {
    if (!picture->source) {  // sound alone: the label shows its background
        show_nothing();
        shown_ = std::move(picture);
        return true;
    }
    if (!picture_path_.showing() || !picture->image) {
        recycle(std::move(picture));
        return false;
    }
    // Made before the picture on screen was redone at a new size (set_scaling): made again here
    // rather than shown at the old size, for the few pictures queued meanwhile.
    if (shown_ && shown_->source && shown_->size == picture_path_.pool().size() &&
        picture->size != picture_path_.pool().size()) {
        ImagePool::Ref image = picture_path_.pool().take_now();
        if (image) {
            picture->image = std::move(image);
            make_picture(tk_scaler_, picture->source.frame, info_.rotation, layout(), tk_scratch_,
                         *picture);
        }
    }
    // Tk puts it when it redraws the label, at idle time.
    // The first picture shown after the timer fired is the one it was asked for.
    const unsigned ticket = timing_log_.shown(
        {picture->position, clock().due(picture->position), serviced_asked_, now(), {}, {}});
    serviced_asked_.reset();
    picture_path_.show(picture->image.get(), picture->size, &timing_log_, ticket);
    if (counted) {
        ++presented_;
        queue_event("<<FrameGenerated>>");
    }
    if (shown_) recycle(std::move(shown_));
    shown_ = std::move(picture);
    picture_path_.pool().collect();
    return true;
}

void Engine::show_nothing() {
    if (picture_path_.showing()) picture_path_.show(nullptr, {});
    recycle(std::move(shown_));
}

void Engine::position_event() {
    const double wait = position_events_.wait(now());
    if (wait > 0.0) {
        // Too soon after the last one: it goes when the limit allows, once.
        if (position_timer_ == nullptr)
            position_timer_ =
                Tcl_CreateTimerHandler(timer_delay_ms(wait), &Engine::on_position_timer, this);
        return;
    }
    position_events_.sent(now());
    queue_event("<<Position>>");
}

void Engine::second_event() {
    const double second = std::floor(position());
    if (second == second_) return;
    second_ = second;
    queue_event("<<SecondChanged>>");
}

void Engine::on_position_timer(ClientData data) {
    auto* engine = static_cast<Engine*>(data);
    engine->position_timer_ = nullptr;
    if (engine->phase_.state == State::gone) return;
    engine->position_events_.sent(now());
    engine->queue_event("<<Position>>");
}

void Engine::resized() {
    if (phase_.state == State::gone) return;
    const Size inner = inner_size();
    if (inner == inner_) return;
    inner_ = inner;
    if (phase_.state == State::empty) return;
    picture_path_.pool().resize(picture_size());
    // While playing the next picture comes at the new size; otherwise redo the one on screen.
    if (phase_.state != State::playing) redo_shown();
}

void Engine::redo_shown() {
    if (!shown_ || !shown_->source || shown_->size == picture_path_.pool().size()) return;
    std::unique_ptr<Picture> again = take();
    again->position = shown_->position;
    again->offset = shown_->offset;
    again->hold = shown_->hold;
    again->serial = shown_->serial;
    again->image = picture_path_.pool().take_now();
    if (!again->image) {  // no memory for it: the picture on screen stays
        recycle(std::move(again));
        return;
    }
    again->source = FrameRef(shown_->source.frame);
    make_picture(tk_scaler_, again->source.frame, info_.rotation, layout(), tk_scratch_, *again);
    // Refused only once the label's image is gone, when nothing shows it: the picture on
    // screen is kept as it was, for the position and the current image.
    if (!present(std::move(again), false)) return;
}

Size Engine::inner_size() {
    // Before its first layout a window is 1 by 1: no area to fit into yet.
    if (Tk_Width(window_) <= 1 && Tk_Height(window_) <= 1) return {};
    // A label asks for its image plus its border (padding counts for text only), so a picture
    // of this size keeps the label at its size.
    const int width =
        Tk_Width(window_) - Tk_InternalBorderLeft(window_) - Tk_InternalBorderRight(window_);
    const int height =
        Tk_Height(window_) - Tk_InternalBorderTop(window_) - Tk_InternalBorderBottom(window_);
    return {std::max(width, 1), std::max(height, 1)};
}

Size Engine::picture_size() const {
    return shown_size(display_.size, display_.aspect, scaling_, inner_);
}

PlaybackClock Engine::clock() {
    const double t = now();
    std::lock_guard<std::mutex> lock(clock_mutex_);
    // While sound plays it leads: the clock follows what the device has played.
    if (sound_ && clock_.running()) {
        if (const std::optional<double> heard = sound_->position(t)) clock_.move(*heard, t);
    }
    return clock_;
}

void Engine::move_clock(double position) {
    std::lock_guard<std::mutex> lock(clock_mutex_);
    clock_.move(position, now());
}

void Engine::clock_start(double now) {
    std::lock_guard<std::mutex> lock(clock_mutex_);
    clock_.start(now);
}

void Engine::clock_stop(double now) {
    std::lock_guard<std::mutex> lock(clock_mutex_);
    clock_.stop(now);
}

void Engine::clock_reset(double position) {
    std::lock_guard<std::mutex> lock(clock_mutex_);
    clock_.reset(position);
}

void Engine::queue_event(const char* name) {
    // Tk drops the events of a window that has no X window yet (one not yet laid out): the
    // window is made here, unmapped, so that the event still arrives.
    Tk_MakeWindowExist(window_);
    preserving(interp_, [&] {
        eval_words(interp_, {"event", "generate", path_.c_str(), name, "-when", "tail"});
    });
}

void Engine::arm_timer(double seconds) {
    cancel_timer();
    serviced_asked_.reset();
    const int delay = timer_delay_ms(seconds);
    timer_asked_ = now() + delay / 1000.0;
    timer_ = Tcl_CreateTimerHandler(delay, &Engine::on_timer, this);
}

void Engine::cancel_timer() {
    if (timer_ == nullptr) return;
    Tcl_DeleteTimerHandler(timer_);
    timer_ = nullptr;
}

void Engine::on_timer(ClientData data) {
    auto* engine = static_cast<Engine*>(data);
    engine->timer_ = nullptr;
    engine->serviced_asked_ = engine->timer_asked_;
    engine->service();
}

int Engine::on_wake(Tcl_Event* event, int flags) {
    if (!(flags & TCL_WINDOW_EVENTS)) return 0;  // not now: leave it queued
    static_cast<Engine*>(reinterpret_cast<WakeEvent*>(event)->engine)->serviced_asked_.reset();
    static_cast<Engine*>(reinterpret_cast<WakeEvent*>(event)->engine)->service();
    return 1;
}

int Engine::is_own_wake(Tcl_Event* event, ClientData data) {
    return event->proc == &Engine::on_wake && reinterpret_cast<WakeEvent*>(event)->engine == data;
}

std::unique_ptr<Picture> Engine::take() {
    std::unique_ptr<Picture> picture = pool_.take();
    if (!picture) picture = std::make_unique<Picture>();
    picture->end = false;
    picture->hold = false;
    picture->answer = false;
    picture->passing = false;
    picture->offset = 0.0;
    return picture;
}

void Engine::recycle(std::unique_ptr<Picture> picture) {
    if (!picture) return;
    picture->image.reset();        // free again once the server is done with it
    picture->source = FrameRef();  // release the decoder's frame at once
    pool_.give(std::move(picture));
}

void Engine::wake() {
    auto* event = reinterpret_cast<WakeEvent*>(Tcl_Alloc(sizeof(WakeEvent)));
    event->header.proc = &Engine::on_wake;
    event->header.nextPtr = nullptr;
    event->engine = this;
    Tcl_ThreadQueueEvent(tk_thread_, &event->header, TCL_QUEUE_TAIL);
    Tcl_ThreadAlert(tk_thread_);
}

}  // namespace video
