// The player behind a TkinterVideo label: a decoding thread that fills a small queue of RGBA
// pictures at display size, and presentation on the Tk thread into the label's photo image at
// each picture's time. No Python here: the Tk-thread parts also run from Tk's event handlers,
// where the interpreter's lock is not held.
#pragma once

#include <tcl.h>
#include <tk.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "decoder.hpp"
#include "frame_queue.hpp"
#include "geometry.hpp"
#include "schedule.hpp"

namespace video {

struct Stats {
    long decoded = 0;
    long presented = 0;
    long dropped = 0;
};

// A picture ready to show, or the end-of-stream marker.
struct Picture {
    bool end = false;
    double position = 0.0;  // seconds from the first frame
    Size size;
    std::vector<std::uint8_t> rgba;
    FrameRef source;  // the decoded frame it was made from, to redo it at another size
};

// A request to the decoding side, answered by the picture it queues next: today back to the
// first frame (`position` 0), which reads the source again or opens it again. It stays until
// answered: one interrupted by a pause is answered when playback resumes.
struct Request {
    double position = 0.0;
    unsigned serial = 0;
};

class Engine {
  public:
    enum class State { empty, ready, playing, paused, ended, gone };

    // The engine of the label `window`, showing pictures in the photo image named `photo`. The
    // window keeps it alive until it is destroyed; the destruction stops everything.
    static std::shared_ptr<Engine> create(Tcl_Interp* interp, Tk_Window window, std::string photo,
                                          bool scaled);
    ~Engine();

    // Replaces what was loaded, shows its first frame and queues "<<Loaded>>".
    void load(std::unique_ptr<Decoder> decoder, std::string source);
    // Starts or resumes; after the end starts again, the decoding side going back to the first
    // frame or opening the source again (a FIFO, a stream), which never blocks this thread.
    void play();
    void pause();
    Stats stats() const;
    State state() const { return state_; }
    // Everything but `stats` runs on the thread of the Tk interpreter.
    bool on_tk_thread() const { return Tcl_GetCurrentThread() == tk_thread_; }

  private:
    Engine(Tcl_Interp* interp, Tk_Window window, std::string photo, bool scaled);

    // Tk thread.
    void start();
    void stop_thread();
    void service();
    void present(std::unique_ptr<Picture> picture, bool counted);
    void finish();
    void restart();
    void resized();
    void shutdown();
    void arm_timer(double seconds);
    void cancel_timer();
    Size inner_size();
    void post(double position);
    std::unique_ptr<Picture> take();
    void recycle(std::unique_ptr<Picture> picture);
    void queue_event(const char* name);

    // Either thread: the display size follows the label's inner area and the source.
    Size set_inner(Size inner);
    Size set_source_size(Size coded, double aspect);
    // The clock, shared with the decoding thread while it runs.
    PlaybackClock clock();
    void clock_start(double now);
    void clock_stop(double now);
    void clock_reset(double position);
    // Moves the running clock: `position` is due now.
    void clock_move(double position);

    // Decoding thread.
    void run();
    std::unique_ptr<Picture> next_picture();
    // The picture that answers `request` (today always the first frame), due now; null when
    // asked to stop meanwhile, the request then still pending.
    std::unique_ptr<Picture> answer(const Request& request);
    // Opens the source again; false when it cannot be opened or when asked to stop meanwhile
    // (`decoder_` is then null).
    bool reopen();
    std::unique_ptr<Picture> produce();
    std::unique_ptr<Picture> picture_of(const AVFrame* frame, double position);
    void post_wake();

    static void on_structure(ClientData data, XEvent* event);
    static void on_timer(ClientData data);
    static int on_wake(Tcl_Event* event, int flags);
    static int is_own_wake(Tcl_Event* event, ClientData data);

    Tcl_Interp* const interp_;
    Tk_Window window_;
    const std::string path_;
    const std::string photo_;
    const bool scaled_;
    const Tcl_ThreadId tk_thread_;
    std::shared_ptr<Engine> self_;  // held while the window exists

    State state_ = State::empty;
    std::unique_ptr<Decoder> decoder_;  // the decoding thread's while it runs
    std::string source_;
    Tcl_TimerToken timer_ = nullptr;
    Size inner_;                      // the label's inner area
    std::unique_ptr<Picture> shown_;  // the picture on screen
    Scaler tk_scaler_;                // redoes the picture on screen after a resize

    BoundedQueue<std::unique_ptr<Picture>> queue_{3};
    Pool<std::unique_ptr<Picture>> pool_{4};
    std::thread thread_;
    std::atomic<bool> stopping_{false};  // also stops a read that waits for the source

    // The request not yet answered.
    std::mutex request_mutex_;
    std::optional<Request> request_;
    unsigned requests_ = 0;

    // Moved by the decoding thread when it answers a request.
    std::mutex clock_mutex_;
    PlaybackClock clock_;

    // Display size for the pictures the thread makes next, and what it follows from.
    std::mutex target_mutex_;
    Size coded_;
    double aspect_ = 1.0;
    Size target_inner_;
    Size target_;

    // Owned by the decoding thread while it runs, kept between runs.
    Scaler scaler_;
    std::unique_ptr<Picture> pending_;  // made but not yet queued
    FrameRef skipped_;                  // the latest frame passed over for lateness
    double skipped_position_ = 0.0;
    bool decoded_all_ = false;
    bool end_queued_ = false;
    double last_position_ = 0.0;
    double last_queued_ = -1e300;  // clock time of the last picture queued

    std::atomic<long> decoded_{0};
    std::atomic<long> presented_{0};
    std::atomic<long> dropped_{0};
};

}  // namespace video
