// The decoding side of a player: a reading thread that demuxes the source into a packet queue
// for each stream, a video thread that decodes, scales and queues pictures, and a sound thread
// that decodes and converts samples into the sound ring. Requests (seek, start over) carry a
// serial number; whatever is queued carries the serial it was made for, and whoever takes a
// stale item drops it, so that nobody waits for a source that blocks. The threads run while
// playing or while a request is answered, and keep their state between runs. The source and its
// decoders are reached through stream_source.hpp, the presenting side through `Presenter`.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "audio.hpp"
#include "frame_queue.hpp"
#include "geometry.hpp"
#include "image_pool.hpp"
#include "packet_queues.hpp"
#include "pixels.hpp"
#include "schedule.hpp"
#include "stream_rules.hpp"
#include "stream_source.hpp"

namespace video {

struct Stats {
    long decoded = 0;
    long presented = 0;
    long dropped = 0;
};

// A picture ready to show, or the end-of-stream marker.
struct Picture {
    bool end = false;
    bool answer = false;  // the first picture for a request: shown as soon as it comes
    // Also shown as soon as it comes, but the request goes on: a frame on a drag's way to the
    // newest target, which is answered later.
    bool passing = false;
    // The clip goes on while it stays (a still; the end of pictures that sound outlasts): the
    // clock tells where playback is, not the picture.
    bool hold = false;
    unsigned serial = 0;    // of the request it was made for
    double position = 0.0;  // seconds on the schedule (loops included)
    double offset = 0.0;    // the part of `position` that earlier passes of a loop make
    Size size;
    ImagePool::Ref image;  // its pixels, in the display's layout; none for the end marker
    FrameRef source;       // the decoded frame it is made from, to redo it at another size
};

// What a picture goes through before it is in its image: upright, then turned; RGBA where the
// display's layout is converted pixel by pixel.
struct Scratch {
    std::vector<std::uint8_t> upright;
    std::vector<std::uint8_t> turned;
};

// Makes `picture` show `frame` in its image, at the image's size (the size on screen), turned
// `rotation` degrees clockwise, in `layout`. The one place pictures are made.
void make_picture(Scaler& scaler, const AVFrame* frame, int rotation, const PixelLayout& layout,
                  Scratch& scratch, Picture& picture);

// What the decoding side shares with the side that shows the pictures.
class Presenter {
  public:
    // The clock that times the pictures now (the sound's while it leads).
    virtual PlaybackClock clock() = 0;
    // Moves the running (or held) clock: `position` is due now.
    virtual void move_clock(double position) = 0;
    // A picture with nothing in it yet.
    virtual std::unique_ptr<Picture> take() = 0;
    // The images the pictures go into, at the size on screen, and their layout.
    virtual ImagePool& images() = 0;
    virtual const PixelLayout& layout() const = 0;
    virtual BoundedQueue<std::unique_ptr<Picture>>& pictures() = 0;
    // A picture went into the empty queue while the presenting side waited for one.
    virtual void wake() = 0;
    // Called by each decoding thread as it ends, on that thread.
    virtual void thread_ends() = 0;
    std::atomic<long> decoded{0};
    std::atomic<long> dropped{0};
    // The scaler's filter for the pictures made from now on (an SWS_ flag).
    std::atomic<int> picture_filter{kDefaultScaleFilter};
    // Late frames are shown, the clock waiting for them, instead of passed over.
    std::atomic<bool> shows_every_frame{false};
    // After a seek's answer, while the clock stands, nothing more is decoded until it runs or a
    // newer request comes: a drag then goes on from the answer instead of from frames decoded
    // ahead of it and thrown away.
    std::atomic<bool> rests_after_answer{false};

  protected:
    ~Presenter() = default;
};

// The packet queues of the two streams, carrying FFmpeg's packets.
using Packets = PacketQueues<PacketRef>;

class Decoding {
  public:
    // Decodes `source` (whose first frame is on screen) for `presenter`; sound goes into `ring`
    // at `rate` and `channels`, or nowhere when `ring` is null.
    Decoding(Presenter& presenter, std::unique_ptr<PacketSource> source, SampleRing* ring, int rate,
             int channels);
    Decoding(const Decoding&) = delete;
    Decoding& operator=(const Decoding&) = delete;
    ~Decoding();

    void start();
    // Stops the threads and waits for them; a read that waits for the source is abandoned and
    // done again at the next start. A thread may be waiting for the interpreter's lock inside a
    // log callback a host installed for FFmpeg (PyAV's takes it for every message): whoever
    // calls this, and whatever waits for a picture, lets that lock go first (the binding does).
    void stop();
    bool running() const { return !threads_.empty(); }

    void post(const Request& request);
    void set_loop(bool loop) { loop_ = loop; }
    PacketSource& source() { return *source_; }

  private:
    // Reading thread.
    void read_loop();
    // At the end of the data: goes round for a loop, or marks the end once and waits for a
    // request; false when asked to stop meanwhile.
    bool at_end();
    // Queues the packet just read, with its length.
    void queue_read(PacketSource::Kind kind);
    // The seconds a packet lasts; the end of the pass (and of its sound) moved past it.
    double measure_video(const AVPacket& packet);
    double measure_sound(const AVPacket& packet);
    bool perform(const Request& request);  // false when asked to stop meanwhile
    bool go_round();                       // the same, for a loop
    // A seek whose target decoding on from the last one reaches before the next key frame.
    bool carries_on(const Request& request) const;

    // Video thread.
    void video_loop();
    std::unique_ptr<Picture> next_picture();
    // Waits after an answer as the presenter asks (rests_after_answer); false when asked to stop.
    bool rest();
    // A step towards the next picture: the picture (null when asked to stop), or none yet
    // (nullopt), and the video thread goes on.
    using Step = std::optional<std::unique_ptr<Picture>>;
    Step take_next_video();  // waits for the next item of the video queue
    Step decode_next(PictureDecoder& codec);
    // A frame decoded while a seek's target is looked for (lasting `duration`, 0 when unknown),
    // and while playing.
    Step seek_frame(const AVFrame* frame, double position, double duration);
    Step play_frame(const AVFrame* frame, double position, double interval);
    // Once the decoder gave all it had: the seek's answer, the last frame, the end marker.
    Step after_last_frame(const PictureDecoder& codec);
    // The same for a clip whose picture is a still, or that has none.
    std::unique_ptr<Picture> next_still();
    void take_video(Packets::Item& item);
    // A newer target for the seek under way, the decoder kept: on it goes, or, past the target
    // already, it asks for a seek from the key frame.
    void retarget(PictureDecoder& codec, const Packets::Item& item);
    // How far before `target` the frames may go undecoded.
    void skip_towards(PictureDecoder& codec, double target);
    // A picture of `frame` (the end marker for none), to convert once an image is free for it.
    std::unique_ptr<Picture> frame_picture(FrameRef frame, double position);
    std::unique_ptr<Picture> answer_with(FrameRef frame, double position);
    // After a seek whose first frame came after the target, or none came: asks for a seek
    // earlier; false when the seek already started from the beginning.
    bool look_earlier();

    // Sound thread.
    void audio_loop();
    // Puts the block just decoded on the time line, after what is pending.
    void place_sound(SoundDecoder& codec);
    void take_audio(Packets::Item& item);

    Presenter& presenter_;
    std::unique_ptr<PacketSource> source_;
    SampleRing* const ring_;
    const int rotation_;
    Packets packets_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> loop_{false};
    // A pass of the loop gave no frame (the file changed under it): no more going round.
    std::atomic<bool> rounds_ended_{false};
    // A pass takes time to play: pictures move, or sound plays. A still without sound does not
    // go round.
    const bool passes_take_time_;

    enum class Drain { none, end, loop };  // what the decoder gives out its last frames for

    // Reading thread, kept between runs.
    struct Reading {
        PacketRef packet;
        bool ended = false;            // at the end of the data of this pass
        bool end_marked = false;       // and the end is queued
        bool round_marked = false;     // a loop's next round is queued, its source not yet read
        bool round_read = true;        // a packet was read since the loop last went round
        double pass_end = 0.0;         // where the video of this pass ends, in seconds
        double untimed_end = 0.0;      // the same, from the packets of a stream without timestamps
        double sound_end = 0.0;        // where the sound of this pass ends, in seconds
        std::optional<double> sought;  // the target of the seek answered last, if one was
    } reading_;

    // Video thread, kept between runs.
    struct VideoState {
        Scaler scaler;               // pictures made ahead, while playing
        Scaler answer_scaler{true};  // a seek's answer and a drag's pictures on the way
        Scratch scratch;
        std::unique_ptr<Picture> pending;  // made but not yet queued
        unsigned serial = 0;
        double loop_step = 0.0;
        double still_offset = 0.0;  // a still's: the passes of a loop before this one
        double last_position = 0.0;
        double last_queued = -1e300;  // clock time of the last picture queued
    } video_;
    // What the video thread knows of the request it answers: a flush starts it afresh.
    struct Answer {
        std::optional<double> seeking;  // the target whose frame is looked for
        double seek_margin = 0.0;       // how far before it the source was sought
        bool retrying = false;          // a seek earlier is asked for: nothing counts until then
        bool passing = false;           // retargeted: the frames on the way are shown
        bool resting = false;           // answered: see Presenter::rests_after_answer
        long round_frames = 1;          // frames decoded in this pass (the load decoded one)
        FrameRef candidate;             // the last frame at or before it so far
        double candidate_position = 0.0;
        FrameRef held;  // the frame after the answer, shown next
        double held_position = 0.0;
        Drain drain = Drain::none;
        double pass_sound_end = 0.0;  // the end mark's: where the sound of the pass ends
        bool decoded_all = false;
        bool end_queued = false;
        RefusedPackets refused;
        FrameRef skipped;  // the latest frame passed over for lateness
        double skipped_position = 0.0;
    } answer_;

    // Sound thread, kept between runs; a flush starts it afresh.
    struct SoundState {
        explicit SoundState(int channels) : block(channels) {}
        SoundBlock block;  // converted, not yet all in the ring
        unsigned serial = 0;
        double expected = 0.0;  // time of the next sample, once placed
        bool place = true;      // the next block is placed by its time
        double offset = 0.0;    // the passes of a loop before this one
        Drain drain = Drain::none;
        double step = 0.0;  // the loop mark's: the length of the pass
        bool ended = false;
        // The packets sent since the flush, the latest ones, for a drag to decode again; and
        // those it decodes again, before the queue.
        std::deque<Packets::Item> kept;
        std::deque<Packets::Item> replay;
    } sound_;
    const int rate_;
    const int channels_;
    // The time of the first packet the sound thread keeps (infinite: none).
    std::atomic<double> sound_kept_from_{std::numeric_limits<double>::infinity()};
};

}  // namespace video
