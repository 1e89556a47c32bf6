// A player's sound device: SDL 2's default output device, opened for signed 16-bit native-endian
// interleaved samples at the rate and channel count it accepts. SDL's audio thread pulls from
// the sound ring in a callback, ramps the volume and stamps the audio clock.
#pragma once

#include <SDL.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "audio.hpp"
#include "pulse_latency.hpp"

namespace video {

class Sound {
  public:
    // Opens the default device for sound of `rate` and `channels` (SDL's audio part is started
    // at the first call, its signal handlers left out); throws std::runtime_error with SDL's
    // reason when no device can be opened (errors.hpp). The device starts paused.
    static std::unique_ptr<Sound> open(int rate, int channels);
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;
    // Closes the device: its thread has ended when this returns.
    ~Sound();

    // What the device plays.
    int rate() const { return rate_; }
    int channels() const { return channels_; }
    const std::string& device() const { return device_; }
    SampleRing& ring() { return *ring_; }

    void play(double now);
    void pause(double now);
    // Empties the ring for `serial`: the next sound is at `position` and stays silent until
    // released, when the picture for it is shown.
    void reset(unsigned serial, double position);
    void release(unsigned serial);
    // What the listener hears now, while the sound leads: stamped by the device since the last
    // reset, released, not yet at its end, and given sound at the last callback.
    std::optional<double> position(double now);

    // How the clock places what is heard: the driver, the seconds of one callback, and the
    // seconds from a callback's hand-over to its first sample heard, reported by the sound
    // server or, where none reports, the driver's buffering as modelled.
    struct Timing {
        std::string driver;
        double callback = 0.0;
        double latency = 0.0;
        bool reported = false;
    };
    Timing timing() const;

    void set_volume(double volume) { volume_ = volume; }
    void set_muted(bool muted) { muted_ = muted; }

  private:
    Sound() = default;
    static void SDLCALL fill(void* self, Uint8* stream, int length);
    double latency() const;

    SDL_AudioDeviceID device_id_ = 0;
    int rate_ = 0;
    int channels_ = 0;
    int queued_frames_ = 0;  // what the device holds before the sound just handed over
    int callback_frames_ = 0;
    std::string driver_;
    std::unique_ptr<PulseLatency> reported_;  // pulseaudio's driver only
    std::string device_;
    std::unique_ptr<SampleRing> ring_;
    std::unique_ptr<GainRamp> gain_;  // SDL's thread only

    std::mutex mutex_;  // the clock and the gate, between the callback and the others
    AudioClock clock_;
    bool held_ = false;
    unsigned serial_ = 0;
    bool finished_ = false;
    bool starved_ = false;

    std::atomic<double> volume_{1.0};
    std::atomic<bool> muted_{false};
};

}  // namespace video
