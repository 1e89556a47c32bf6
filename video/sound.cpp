#include "sound.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "schedule.hpp"

namespace video {

namespace {

// The ring holds this much sound ahead of the device.
constexpr double kRingSeconds = 0.5;

// SDL's reason for what just failed, or `otherwise` when it gives none.
[[noreturn]] void fail(const char* otherwise) {
    const std::string reason = SDL_GetError();
    throw std::runtime_error(reason.empty() ? otherwise : reason);
}

// Starts SDL's audio part once. Signals stay the host's: SDL would otherwise catch SIGINT and
// SIGTERM for a quit event nobody reads.
void start_audio() {
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0) return;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) fail("the sound system cannot start");
}

// Each device's stream gets a name of its own, by which the sound server's reports find it.
std::string next_stream_name() {
    static std::atomic<unsigned> opened{0};
    return "video " + std::to_string(++opened);
}

// Opens a device whose stream is called `name`, the hint that names streams left as it was.
SDL_AudioDeviceID open_named(const std::string& name, const SDL_AudioSpec& wanted,
                             SDL_AudioSpec& obtained) {
    const char* before = SDL_GetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME);
    const std::optional<std::string> kept =
        before != nullptr ? std::optional<std::string>(before) : std::nullopt;
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, name.c_str());
    // The format stays ours (SDL converts if the device wants another); rate and channels are
    // the device's, and the decoding side converts to them.
    const SDL_AudioDeviceID id =
        SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE |
                                SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (kept)
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, kept->c_str());
    else
        SDL_ResetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME);
    return id;
}

}  // namespace

std::unique_ptr<Sound> Sound::open(int rate, int channels) {
    start_audio();
    std::unique_ptr<Sound> sound(new Sound());
    SDL_AudioSpec wanted;
    SDL_zero(wanted);
    wanted.freq = rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = static_cast<Uint8>(std::clamp(channels, 1, 8));
    wanted.samples = static_cast<Uint16>(callback_frames(rate));
    wanted.callback = &Sound::fill;
    wanted.userdata = sound.get();
    SDL_AudioSpec obtained;
    SDL_zero(obtained);
    const std::string stream = next_stream_name();
    const SDL_AudioDeviceID id = open_named(stream, wanted, obtained);
    if (id == 0) fail("no sound device can be opened");
    sound->rate_ = obtained.freq;
    sound->channels_ = obtained.channels;
    sound->callback_frames_ = obtained.samples;
    const char* driver = SDL_GetCurrentAudioDriver();
    sound->driver_ = driver != nullptr ? driver : "";
    sound->queued_frames_ = queued_callbacks(sound->driver_) * static_cast<int>(obtained.samples);
    // The server tells how late what is handed over is heard; the model of the driver's
    // buffering stands in until it has.
    if (sound->driver_ == "pulseaudio") sound->reported_ = PulseLatency::follow(stream);
    const int frame_bytes = 2 * obtained.channels;
    sound->ring_ = std::make_unique<SampleRing>(
        static_cast<std::size_t>(obtained.freq * kRingSeconds), frame_bytes, obtained.freq);
    sound->gain_ = std::make_unique<GainRamp>(obtained.freq);
    char* name = nullptr;
    SDL_AudioSpec default_format;
    if (SDL_GetDefaultAudioInfo(&name, &default_format, 0) == 0 && name != nullptr) {
        sound->device_ = name;
        SDL_free(name);
    } else {
        sound->device_ = !sound->driver_.empty() ? sound->driver_ : "default";
    }
    // Until here the callback cannot run: the device starts paused.
    sound->device_id_ = id;
    return sound;
}

Sound::~Sound() {
    if (device_id_ != 0) SDL_CloseAudioDevice(device_id_);
}

void Sound::fill(void* self, Uint8* stream, int length) {
    Sound& sound = *static_cast<Sound*>(self);
    const double now = monotonic_seconds();
    const std::size_t frame_bytes = static_cast<std::size_t>(sound.channels_) * 2;
    const std::size_t frames = static_cast<std::size_t>(length) / frame_bytes;
    bool held = false;
    {
        std::lock_guard<std::mutex> lock(sound.mutex_);
        held = sound.held_;
    }
    if (held) {
        std::memset(stream, 0, static_cast<std::size_t>(length));
        return;
    }
    const SampleRing::Pull pulled = sound.ring_->pull(stream, frames);
    std::memset(stream + pulled.frames * frame_bytes, 0,
                static_cast<std::size_t>(length) - pulled.frames * frame_bytes);
    const double target = sound.muted_ ? 0.0 : sound.volume_.load();
    sound.gain_->apply(reinterpret_cast<std::int16_t*>(stream), frames, sound.channels_, target);
    std::lock_guard<std::mutex> lock(sound.mutex_);
    if (sound.held_) return;  // a seek came meanwhile
    if (pulled.ended) {
        sound.finished_ = true;
        return;
    }
    // A ring that ran dry (sound data late, or badly interleaved with the pictures) does not
    // hold the pictures back: they run on their own clock until sound comes again.
    sound.starved_ = pulled.frames == 0;
    // What is heard now: the first sample just handed over is heard once what the device still
    // holds before it has played.
    const double first = pulled.position - static_cast<double>(pulled.frames) / sound.rate_;
    sound.clock_.stamp(first - sound.latency(), now);
}

double Sound::latency() const {
    if (reported_)
        if (const std::optional<double> seconds = reported_->seconds()) return *seconds;
    return static_cast<double>(queued_frames_) / rate_;
}

Sound::Timing Sound::timing() const {
    Timing timing;
    timing.driver = driver_;
    timing.callback = static_cast<double>(callback_frames_) / rate_;
    timing.latency = latency();
    timing.reported = reported_ && reported_->seconds();
    return timing;
}

void Sound::play(double now) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        clock_.resume(now);
    }
    SDL_PauseAudioDevice(device_id_, 0);
}

void Sound::pause(double now) {
    SDL_PauseAudioDevice(device_id_, 1);  // returns once the callback is not running
    std::lock_guard<std::mutex> lock(mutex_);
    clock_.pause(now);
}

void Sound::reset(unsigned serial, double position) {
    std::lock_guard<std::mutex> lock(mutex_);
    ring_->reset(serial, position);
    clock_.reset();
    held_ = true;
    serial_ = serial;
    finished_ = false;
    starved_ = false;
}

void Sound::release(unsigned serial) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (serial == serial_) held_ = false;
}

std::optional<double> Sound::position(double now) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (held_ || finished_ || starved_) return std::nullopt;
    return clock_.position(now);
}

}  // namespace video
