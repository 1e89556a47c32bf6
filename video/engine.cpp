#include "engine.hpp"

#include <chrono>
#include <optional>

namespace video {

namespace {

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The decoding thread's message to the Tk thread: a picture is queued for an empty queue.
struct WakeEvent {
    Tcl_Event header;  // first, as Tcl requires
    void* engine;
};

// Our handlers run inside other Tcl commands (an `update`, a `destroy`): keep their result.
template <typename Body>
void preserving(Tcl_Interp* interp, Body&& body) {
    Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_OK);
    body();
    Tcl_RestoreInterpState(interp, state);
}

// Evaluates the words as one command; true when it succeeded (its result is then the
// interpreter's result).
bool eval_words(Tcl_Interp* interp, std::initializer_list<const char*> words) {
    Tcl_Obj* objv[8];
    int count = 0;
    for (const char* word : words) {
        objv[count] = Tcl_NewStringObj(word, -1);
        Tcl_IncrRefCount(objv[count]);
        ++count;
    }
    const bool ok = Tcl_EvalObjv(interp, count, objv, TCL_EVAL_GLOBAL) == TCL_OK;
    for (int i = 0; i < count; ++i) Tcl_DecrRefCount(objv[i]);
    return ok;
}

}  // namespace

// -- lifetime ---------------------------------------------------------------------------------

std::shared_ptr<Engine> Engine::create(Tcl_Interp* interp, Tk_Window window, std::string photo,
                                       bool scaled) {
    std::shared_ptr<Engine> engine(new Engine(interp, window, std::move(photo), scaled));
    engine->self_ = engine;
    Tk_CreateEventHandler(window, StructureNotifyMask, &Engine::on_structure, engine.get());
    return engine;
}

Engine::Engine(Tcl_Interp* interp, Tk_Window window, std::string photo, bool scaled)
    : interp_(interp),
      window_(window),
      path_(Tk_PathName(window)),
      photo_(std::move(photo)),
      scaled_(scaled),
      tk_thread_(Tcl_GetCurrentThread()) {}

Engine::~Engine() {
    // Normally the window's destruction has stopped everything already.
    if (thread_.joinable()) {
        stopping_ = true;
        queue_.request_stop();
        thread_.join();
    }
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
    if (state_ == State::gone) return;
    stop_thread();
    cancel_timer();
    queue_.clear();
    pool_.drain();
    pending_.reset();
    skipped_ = FrameRef();
    shown_.reset();
    decoder_.reset();
    Tk_DeleteEventHandler(window_, StructureNotifyMask, &Engine::on_structure, this);
    window_ = nullptr;
    state_ = State::gone;
}

// -- operations -------------------------------------------------------------------------------

void Engine::load(std::unique_ptr<Decoder> decoder, std::string source) {
    if (state_ == State::gone) return;
    stop_thread();
    cancel_timer();
    for (auto& picture : queue_.clear()) recycle(std::move(picture));
    if (pending_) recycle(std::move(pending_));
    skipped_ = FrameRef();
    decoded_all_ = false;
    end_queued_ = false;
    {
        std::lock_guard<std::mutex> lock(request_mutex_);
        request_.reset();
    }

    decoder_ = std::move(decoder);
    decoder_->set_interrupt([this] { return stopping_.load(); });
    source_ = std::move(source);
    decoded_ = 1;
    presented_ = 0;
    dropped_ = 0;
    clock_reset(0.0);
    last_position_ = 0.0;
    inner_ = inner_size();
    set_inner(inner_);
    const Size size = set_source_size(decoder_->coded_size(), decoder_->aspect());

    std::unique_ptr<Picture> first = take();
    first->size = size;
    first->rgba.resize(static_cast<std::size_t>(size.width) * size.height * 4);
    tk_scaler_.convert(decoder_->frame(), size, first->rgba.data());
    first->source = FrameRef(decoder_->frame());
    first->position = decoder_->position();
    present(std::move(first), true);
    state_ = State::ready;
    queue_event("<<Loaded>>");
}

void Engine::play() {
    switch (state_) {
        case State::ready:
        case State::paused:
            break;
        case State::ended:
            restart();
            break;
        default:
            return;
    }
    start();
}

void Engine::pause() {
    if (state_ != State::playing) return;
    stop_thread();
    cancel_timer();
    clock_stop(now());
    state_ = State::paused;
}

Stats Engine::stats() const {
    return {decoded_.load(), presented_.load(), dropped_.load()};
}

// -- Tk thread --------------------------------------------------------------------------------

void Engine::restart() {
    for (auto& picture : queue_.clear()) recycle(std::move(picture));
    if (pending_) recycle(std::move(pending_));
    skipped_ = FrameRef();
    decoded_all_ = false;
    end_queued_ = false;
    clock_reset(0.0);
    last_position_ = 0.0;
    // The decoding side goes back (or opens the source again): nothing that reads a source
    // runs here, where a FIFO without a writer would hold the whole process.
    post(0.0);
}

void Engine::post(double position) {
    std::lock_guard<std::mutex> lock(request_mutex_);
    request_ = Request{position, ++requests_};
}

void Engine::start() {
    const double t = now();
    clock_start(t);
    last_queued_ = t;
    state_ = State::playing;
    thread_ = std::thread([this] {
        run();
        // The thread allocated its wake events through Tcl, which keeps a cache for each
        // thread that allocates and frees it only when told the thread is done.
        Tcl_FinalizeThread();
    });
    service();
}

void Engine::stop_thread() {
    if (thread_.joinable()) {
        stopping_ = true;
        queue_.request_stop();
        thread_.join();
        queue_.resume();
        stopping_ = false;
    }
    Tcl_DeleteEvents(&Engine::is_own_wake, this);
    queue_.unwait();
}

void Engine::service() {
    enum class Step { empty, wait, present, drop, end };
    while (state_ == State::playing) {
        const double t = now();
        Step step = Step::empty;
        double wait = 0.0;
        queue_.inspect(
            [&](const std::unique_ptr<Picture>* head, const std::unique_ptr<Picture>* next) {
                if (head == nullptr) return;
                // Read under the queue's lock: a picture that answers a request was queued
                // after the clock moved for it.
                const PlaybackClock clock = this->clock();
                const double due = clock.due((*head)->position);
                if ((*head)->end) {
                    step = due - t > kEarly ? Step::wait : Step::end;
                    wait = due - t;
                    return;
                }
                // The last picture is never dropped for the end marker: it is what stays on screen.
                std::optional<double> next_due;
                if (next != nullptr && !(*next)->end) next_due = clock.due((*next)->position);
                const Decision decision = decide(t, due, next_due);
                step = decision.action == Action::wait   ? Step::wait
                       : decision.action == Action::drop ? Step::drop
                                                         : Step::present;
                wait = decision.wait;
            });
        switch (step) {
            case Step::empty:  // the decoding thread wakes us with the next picture
                return;
            case Step::wait:
                arm_timer(wait);
                return;
            case Step::drop:
                recycle(queue_.pop());
                ++dropped_;
                break;
            case Step::present:
                present(queue_.pop(), true);
                break;
            case Step::end:
                recycle(queue_.pop());
                finish();
                return;
        }
    }
}

void Engine::present(std::unique_ptr<Picture> picture, bool counted) {
    const Size size = picture->size;
    preserving(interp_, [&] {
        Tk_PhotoHandle photo = Tk_FindPhoto(interp_, photo_.c_str());
        if (photo == nullptr) return;  // someone deleted the image
        int width = 0, height = 0;
        Tk_PhotoGetSize(photo, &width, &height);
        if (width != size.width || height != size.height) {
            if (Tk_PhotoSetSize(interp_, photo, size.width, size.height) != TCL_OK) return;
        }
        Tk_PhotoImageBlock block;
        block.pixelPtr = picture->rgba.data();
        block.width = size.width;
        block.height = size.height;
        block.pitch = size.width * 4;
        block.pixelSize = 4;
        block.offset[0] = 0;
        block.offset[1] = 1;
        block.offset[2] = 2;
        block.offset[3] = 3;
        Tk_PhotoPutBlock(interp_, photo, &block, 0, 0, size.width, size.height,
                         TK_PHOTO_COMPOSITE_SET);
    });
    if (counted) ++presented_;
    if (shown_) recycle(std::move(shown_));
    shown_ = std::move(picture);
}

void Engine::finish() {
    cancel_timer();
    if (thread_.joinable()) thread_.join();  // it stops after queuing the end
    Tcl_DeleteEvents(&Engine::is_own_wake, this);
    queue_.unwait();
    clock_stop(now());
    state_ = State::ended;
    queue_event("<<Ended>>");
}

void Engine::resized() {
    if (state_ == State::gone) return;
    const Size inner = inner_size();
    if (inner == inner_) return;
    inner_ = inner;
    const Size size = set_inner(inner);
    if (state_ == State::empty) return;
    // While playing the next picture comes at the new size; otherwise redo the one on screen.
    if (state_ == State::playing || !shown_ || !shown_->source || shown_->size == size) return;
    std::unique_ptr<Picture> again = take();
    again->size = size;
    again->rgba.resize(static_cast<std::size_t>(size.width) * size.height * 4);
    tk_scaler_.convert(shown_->source.frame, size, again->rgba.data());
    again->source = FrameRef(shown_->source.frame);
    again->position = shown_->position;
    present(std::move(again), false);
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

Size Engine::set_inner(Size inner) {
    std::lock_guard<std::mutex> lock(target_mutex_);
    target_inner_ = inner;
    target_ = display_size(coded_, aspect_, scaled_, target_inner_);
    return target_;
}

Size Engine::set_source_size(Size coded, double aspect) {
    std::lock_guard<std::mutex> lock(target_mutex_);
    coded_ = coded;
    aspect_ = aspect;
    target_ = display_size(coded_, aspect_, scaled_, target_inner_);
    return target_;
}

PlaybackClock Engine::clock() {
    std::lock_guard<std::mutex> lock(clock_mutex_);
    return clock_;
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

void Engine::clock_move(double position) {
    std::lock_guard<std::mutex> lock(clock_mutex_);
    const double t = now();
    clock_.stop(t);
    clock_.reset(position);
    clock_.start(t);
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
    timer_ = Tcl_CreateTimerHandler(timer_delay_ms(seconds), &Engine::on_timer, this);
}

void Engine::cancel_timer() {
    if (timer_ == nullptr) return;
    Tcl_DeleteTimerHandler(timer_);
    timer_ = nullptr;
}

void Engine::on_timer(ClientData data) {
    auto* engine = static_cast<Engine*>(data);
    engine->timer_ = nullptr;
    engine->service();
}

int Engine::on_wake(Tcl_Event* event, int flags) {
    if (!(flags & TCL_WINDOW_EVENTS)) return 0;  // not now: leave it queued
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
    return picture;
}

void Engine::recycle(std::unique_ptr<Picture> picture) {
    if (!picture) return;
    picture->source = FrameRef();  // release the decoder's frame at once
    pool_.give(std::move(picture));
}

// -- decoding thread --------------------------------------------------------------------------

void Engine::run() {
    while (!end_queued_) {
        if (!pending_) pending_ = next_picture();
        if (!pending_) return;  // asked to stop
        const bool end = pending_->end;
        const auto pushed = queue_.push(pending_);
        if (pushed == BoundedQueue<std::unique_ptr<Picture>>::Push::stopped) return;
        last_queued_ = now();
        if (pushed == BoundedQueue<std::unique_ptr<Picture>>::Push::wake) post_wake();
        end_queued_ = end;
    }
}

std::unique_ptr<Picture> Engine::next_picture() {
    std::optional<Request> request;
    {
        std::lock_guard<std::mutex> lock(request_mutex_);
        request = request_;
    }
    if (!request) return produce();
    std::unique_ptr<Picture> answered = answer(*request);
    if (answered) {
        std::lock_guard<std::mutex> lock(request_mutex_);
        if (request_ && request_->serial == request->serial) request_.reset();
    }
    return answered;
}

std::unique_ptr<Picture> Engine::answer(const Request&) {
    skipped_ = FrameRef();
    decoded_all_ = false;
    const bool back = decoder_ && decoder_->rewind();
    if (!back && decoder_ && decoder_->interrupted()) return nullptr;
    // A source that cannot seek is opened again.
    if (!back && !reopen()) {
        if (stopping_) return nullptr;  // asked again at the next play
        // As at damage: playback ends, at once.
        std::unique_ptr<Picture> end = take();
        end->end = true;
        end->position = 0.0;
        clock_move(0.0);
        return end;
    }
    ++decoded_;
    const double position = decoder_->position();
    last_position_ = position;
    // The picture is due now, however long the source took.
    clock_move(position);
    return picture_of(decoder_->frame(), position);
}

bool Engine::reopen() {
    decoder_.reset();  // a FIFO's reader closes before it is opened again
    try {
        decoder_ = std::make_unique<Decoder>(source_, [this] { return stopping_.load(); });
    } catch (const std::exception&) {  // SourceError, or no memory
        return false;
    }
    set_source_size(decoder_->coded_size(), decoder_->aspect());
    return true;
}

std::unique_ptr<Picture> Engine::produce() {
    const double interval = decoder_->interval();
    for (;;) {
        if (decoded_all_) {
            // The last frame is shown even when late: it is the picture that stays.
            if (skipped_) {
                FrameRef last = std::move(skipped_);
                return picture_of(last.frame, skipped_position_);
            }
            std::unique_ptr<Picture> end = take();
            end->end = true;
            end->position = last_position_ + interval;
            return end;
        }
        if (stopping_) return nullptr;
        if (!decoder_->next()) {
            if (decoder_->interrupted()) return nullptr;  // asked to stop while waiting
            decoded_all_ = true;
            continue;
        }
        ++decoded_;
        const double position = decoder_->position();
        last_position_ = position;
        if (skipped_) {
            skipped_ = FrameRef();
            ++dropped_;
        }
        if (worth_converting(now(), clock().due(position), interval, last_queued_))
            return picture_of(decoder_->frame(), position);
        skipped_ = FrameRef(decoder_->frame());
        skipped_position_ = position;
    }
}

std::unique_ptr<Picture> Engine::picture_of(const AVFrame* frame, double position) {
    Size size;
    {
        std::lock_guard<std::mutex> lock(target_mutex_);
        size = target_;
    }
    std::unique_ptr<Picture> picture = take();
    picture->position = position;
    picture->size = size;
    picture->rgba.resize(static_cast<std::size_t>(size.width) * size.height * 4);
    scaler_.convert(frame, size, picture->rgba.data());
    picture->source = FrameRef(frame);
    return picture;
}

void Engine::post_wake() {
    auto* event = reinterpret_cast<WakeEvent*>(Tcl_Alloc(sizeof(WakeEvent)));
    event->header.proc = &Engine::on_wake;
    event->header.nextPtr = nullptr;
    event->engine = this;
    Tcl_ThreadQueueEvent(tk_thread_, &event->header, TCL_QUEUE_TAIL);
    Tcl_ThreadAlert(tk_thread_);
}

}  // namespace video
