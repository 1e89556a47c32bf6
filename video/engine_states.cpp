#include "engine_states.hpp"

namespace video {

namespace {

Transition to(State state, bool seeking, unsigned effects) {
    return {true, {state, seeking}, effects};
}

constexpr Transition kIgnored{};

bool loaded(State state) {
    return state == State::ready || state == State::playing || state == State::paused ||
           state == State::ended;
}

}  // namespace

Transition transition(Phase phase, Event event) {
    using namespace effect;
    const State state = phase.state;
    const bool playing = state == State::playing;
    // Ready and paused hold a picture; ended holds the last one.
    const bool holding = state == State::ready || state == State::paused;
    switch (event) {
        case Event::load:
            if (state == State::gone) return kIgnored;
            return to(State::ready, false, teardown);
        case Event::destroy:
            if (state == State::gone) return kIgnored;
            return to(State::gone, false, teardown);
        case Event::play:
            if (holding) return to(State::playing, phase.seeking, start);
            if (state == State::ended) return to(State::playing, true, to_first | start);
            return kIgnored;
        case Event::pause:
            if (!playing) return kIgnored;
            // A seek under way is still answered: the decoding side runs until it is.
            if (phase.seeking) return to(State::paused, true, halt | look);
            return to(State::paused, false, halt | quiesce);
        case Event::stop:
            // What resets an application's controls at the end runs for a stop too, once.
            if (playing) return to(State::paused, true, halt | to_first | ended);
            if (holding) return to(State::paused, true, to_first | ended);
            if (state == State::ended) return to(State::paused, true, to_first);
            return kIgnored;
        case Event::seek:
            if (!loaded(state)) return kIgnored;
            // After the end the picture sought is held, as after a pause.
            return to(state == State::ended ? State::paused : state, true, seek);
        case Event::answer:
            // Held, the picture was all that was asked of the decoding side.
            if (playing) return to(State::playing, false, none);
            if (holding) return to(state, false, quiesce);
            return kIgnored;
        case Event::refused:
            if (playing) return to(State::ended, false, halt | quiesce | ended);
            if (holding) return to(State::ended, false, quiesce | ended);
            return kIgnored;
        case Event::end:
            if (!playing) return kIgnored;
            return to(State::ended, false, halt | quiesce | ended);
    }
    return kIgnored;
}

std::string describe(Phase phase) {
    static const char* const names[] = {"empty",  "ready", "playing",
                                        "paused", "ended", "destroyed"};
    std::string text = names[static_cast<int>(phase.state)];
    return phase.seeking ? text + "+seeking" : text;
}

std::string describe(Event event) {
    static const char* const names[] = {"load",   "play",    "pause", "stop",   "seek",
                                        "answer", "refused", "end",   "destroy"};
    return names[static_cast<int>(event)];
}

}  // namespace video
