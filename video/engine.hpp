// The player behind a TkinterVideo label: the decoding side (decoding.hpp) scales pictures at
// display size into X images in the window's own pixel layout (shared with the X server where it
// can) and fills the sound ring of the label's own sound device; the Tk thread shows each picture
// at its time in the label's image, of our own image type, timed against what the device has
// played while sound leads. No Python here: the Tk-thread parts also run from Tk's event
// handlers, where the interpreter's lock is not held. Its states and what moves it between them
// are the table of engine_states.hpp; the pictures take the picture path (picture_path.hpp).
// Failures follow errors.hpp; an operation that means nothing in the state of the moment (a
// pause before a play) does nothing.
#pragma once

#include <tcl.h>
#include <tk.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "decoder.hpp"
#include "decoding.hpp"
#include "engine_states.hpp"
#include "frame_image.hpp"
#include "frame_queue.hpp"
#include "geometry.hpp"
#include "picture_path.hpp"
#include "schedule.hpp"
#include "sound.hpp"

namespace video {

// What `info` tells of the loaded clip.
struct ClipInfo {
    std::optional<double> duration;
    double frame_rate = 0.0;
    Size size;          // coded
    Size display_size;  // after the pixel aspect and the turn
    int rotation = 0;
    std::optional<std::string> video_codec;  // none without a picture
    bool has_audio = false;
    int rate = 0;  // what the device plays, or the stream's without a device
    int channels = 0;
    std::string audio_codec;
    std::optional<std::string> device;
    std::optional<std::string> error;
    Presentation presentation = Presentation::plain;
    // The stream's average frame rate as the fraction it is (0/1 when unknown).
    int average_rate_num = 0;
    int average_rate_den = 1;
    Tags tags;  // the container's
};

// Packed RGBA pixels, `size.width * 4` bytes a row.
struct Rgba {
    const std::uint8_t* pixels = nullptr;
    Size size;
};

class Engine final : public Presenter {
  public:
    using State = video::State;

    // The engine of the label `window`, showing pictures in `image`, the label's image. The
    // window keeps it alive until it is destroyed; the destruction stops everything and leaves
    // nothing in the X server.
    static std::shared_ptr<Engine> create(Tcl_Interp* interp, Tk_Window window, FrameImage* image,
                                          bool scaled);
    ~Engine();

    // Replaces what was loaded, shows its first frame and queues "<<Loaded>>".
    void load(std::unique_ptr<Source> source);
    // Starts or resumes; after the end starts again, the decoding side going back to the first
    // frame or opening the source again (a FIFO, a stream), which never blocks this thread.
    void play();
    void pause();
    // Pauses and goes back to the first frame.
    void stop();
    // Goes to the last frame at or before `seconds` (clamped to the clip), shown once the
    // decoding side has it; playing goes on if it was playing. The source must seek.
    void seek(double seconds);
    // The time of the frame on screen, or the target of a seek not yet shown.
    double position() const;
    // The index of the frame whose time position() answers, from 0 at the first frame.
    long frame_number() const;
    bool seekable() const { return seekable_; }
    ClipInfo info() const;
    // Puts the picture on screen into the photo image `photo`; false when there is none.
    bool snapshot(const std::string& photo);
    // The picture on screen as packed RGBA (the last byte opaque), valid until the next call;
    // none when no picture is shown.
    [[nodiscard]] std::optional<Rgba> shown_rgba();
    // The size of the picture on screen; none when no picture is shown.
    [[nodiscard]] std::optional<Size> shown_picture_size() const;
    // The picture on screen as RGBA, row y into rows[y]: rows of a picture of shown_picture_size().
    void shown_rgba_rows(std::uint8_t* const* rows) const;

    // How the picture takes the label from now on; the picture on screen is made again at once.
    void set_scaling(const Scaling& scaling);
    const Scaling& scaling() const { return scaling_; }
    // The inner size the label asks for: the loaded clip's display size, made to fit three
    // quarters of the screen; empty before a load and for sound alone.
    Size requested_size() const;
    // The scaler's filter (an SWS_ flag) for the pictures made from now on.
    void set_picture_filter(int filter);

    void set_volume(double volume);
    void set_muted(bool muted);
    void set_loop(bool loop);
    void set_consistent_frame_rate(bool consistent);
    double volume() const { return volume_; }
    bool muted() const { return muted_; }
    bool loop() const { return loop_; }
    bool consistent_frame_rate() const { return consistent_frame_rate_; }

    Stats stats() const;
    // Where the latest pictures' time went, and how the sound clock places what is heard (none
    // without a sound device): for measuring.
    std::vector<ShownTimes> shown_times() const { return timing_log_.latest(); }
    std::optional<Sound::Timing> sound_timing() const;
    State state() const { return phase_.state; }
    // Everything but `stats` runs on the thread of the Tk interpreter.
    bool on_tk_thread() const { return Tcl_GetCurrentThread() == tk_thread_; }

    // Presenter, for the decoding side.
    PlaybackClock clock() override;
    void move_clock(double position) override;
    std::unique_ptr<Picture> take() override;
    ImagePool& images() override { return picture_path_.pool(); }
    const PixelLayout& layout() const override { return picture_path_.layout(); }
    BoundedQueue<std::unique_ptr<Picture>>& pictures() override { return queue_; }
    void wake() override;
    // The decoding threads allocate through Tcl (wake events), which keeps a cache for each
    // thread that allocates and frees it only when told the thread is done.
    void thread_ends() override { Tcl_FinalizeThread(); }

  private:
    Engine(Tcl_Interp* interp, Tk_Window window, FrameImage* image, bool scaled);

    // The one place the state changes: carries out what the table (engine_states.hpp) says
    // `event` does now, `target` being a seek's; an event that means nothing now is ignored.
    void apply(Event event, double target = 0.0);
    // The effects of a transition.
    void teardown();
    void halt();
    void quiesce();
    void start();

    // A load's steps.
    static ClipInfo clip_info(Source& source);
    void open_sound(const std::optional<AudioInfo>& audio);
    void restart_counts(bool pictures);
    void show_first(Source& source);

    // Shows, drops or waits for the queued pictures, as their times and the clock say.
    void service();
    // What service does next with the picture at the head of the queue (`after` comes next),
    // at `t`; decided under the queue's lock.
    struct Next {
        enum class Step { empty, hold, stale, answer, wait, present, late, drop, end };
        Step step = Step::empty;
        double wait = 0.0;           // until the timer looks again
        bool tick = false;           // the position is told meanwhile
        double late_position = 0.0;  // where the clock goes for a late picture shown
    };
    Next next_step(double t, const Picture* head, const Picture* after);
    void answered(std::unique_ptr<Picture> picture);
    // Shows `picture` (counted: a frame of the clip, told to the application); false when it
    // cannot be, for want of an image or of the label's image (deleted): the picture on screen
    // stays, and each caller says what the refusal means.
    [[nodiscard]] bool present(std::unique_ptr<Picture> picture, bool counted);
    // The label shows no picture.
    void show_nothing();
    void go_to(double position);
    void resized();
    // Shows the picture on screen again at the images' size.
    void redo_shown();
    void shutdown();
    void arm_timer(double seconds);
    void cancel_timer();
    Size inner_size();
    void recycle(std::unique_ptr<Picture> picture);
    void queue_event(const char* name);
    void position_event();
    // "<<SecondChanged>>" when the whole second of position() is another than last told.
    void second_event();
    // Whether a late picture holds the clock instead of being dropped (shows_every_frame):
    // not while sound leads.
    void update_frames_wait() { shows_every_frame = !consistent_frame_rate_ && !sound_; }

    // The size the pictures are made at: the clip's display after the label's inner area and
    // the scaling; computed here alone.
    Size picture_size() const;
    void clock_start(double now);
    void clock_stop(double now);
    void clock_reset(double position);

    static void on_structure(ClientData data, XEvent* event);
    static void on_timer(ClientData data);
    static void on_position_timer(ClientData data);
    static int on_wake(Tcl_Event* event, int flags);
    static int is_own_wake(Tcl_Event* event, ClientData data);

    Tcl_Interp* const interp_;
    Tk_Window window_;
    const std::string path_;
    Scaling scaling_;
    const Tcl_ThreadId tk_thread_;
    std::shared_ptr<Engine> self_;  // held while the window exists
    // The images, in the X server's format for the window, and the label's image that shows
    // them; before everything that holds one.
    PicturePath picture_path_;

    Phase phase_;
    // The sound device, before the decoding side that fills its ring and after it in
    // destruction.
    std::unique_ptr<Sound> sound_;
    std::unique_ptr<Decoding> decoding_;
    Tcl_TimerToken timer_ = nullptr;
    double timer_asked_ = 0.0;              // the clock time the timer is asked for
    std::optional<double> serviced_asked_;  // the same, while the timer's service runs
    TimingLog timing_log_;
    Tcl_TimerToken position_timer_ = nullptr;
    EventLimiter position_events_{0.25};
    double second_ = 0.0;             // the whole second of position() last told
    Size inner_;                      // the label's inner area, which the picture takes
    std::unique_ptr<Picture> shown_;  // the picture on screen
    Scaler tk_scaler_;                // redoes the picture on screen after a resize
    Scratch tk_scratch_;
    std::vector<std::uint8_t> tk_rgba_;  // a snapshot's pixels

    // What the loaded source is.
    ClipInfo info_;
    double interval_ = 0.0;  // between frames, nominally
    bool seekable_ = false;

    BoundedQueue<std::unique_ptr<Picture>> queue_;
    Pool<std::unique_ptr<Picture>> pool_{4};

    unsigned serial_ = 0;       // of the latest request
    double seek_target_ = 0.0;  // shown as the position while the phase seeks
    // Where the clip ends after the last picture, while sound outlasts it: the picture is held.
    std::optional<double> tail_;

    double volume_ = 1.0;
    bool muted_ = false;
    bool loop_ = false;
    bool consistent_frame_rate_ = true;

    // Moved by the decoding side when it answers a request.
    mutable std::mutex clock_mutex_;
    PlaybackClock clock_;

    Upright display_;  // the clip's

    std::atomic<long> presented_{0};
};

}  // namespace video
