// The player engine's states and what moves it from one to the next: a table in plain C++, no Tk
// and no threads, so that every (state, event) pair is tested on its own. The engine carries out
// the effects; this only says which, and where it goes.
#pragma once

#include <string>

namespace video {

// The words are the ones a player's repr shows (gone: "destroyed").
enum class State { empty, ready, playing, paused, ended, gone };

// Where the engine is. A seek is a sub-state of ready, paused and playing: its picture is not yet
// shown, and the state remembers whether playing goes on once it is.
struct Phase {
    State state = State::empty;
    bool seeking = false;
    friend bool operator==(Phase a, Phase b) {
        return a.state == b.state && a.seeking == b.seeking;
    }
    friend bool operator!=(Phase a, Phase b) { return !(a == b); }
};

enum class Event {
    load,     // a source replaces what was loaded
    play,     // start, resume, or after the end start again
    pause,    // hold where it is
    stop,     // hold, and back to the first frame
    seek,     // go to another time
    answer,   // the picture that answers a seek came
    refused,  // the answer is the end instead: the source could not be read again
    end,      // the end of the clip is due while playing
    destroy,  // the window goes
};

// What a transition does, as bits, carried out in this order.
namespace effect {
constexpr unsigned none = 0;
// The decoding side is stopped and dropped with the sound device, the queued pictures go.
constexpr unsigned teardown = 1u << 0;
// The clock, the sound and the timer stop; the decoding side may go on.
constexpr unsigned halt = 1u << 1;
// The decoding side stops and its messages to the Tk thread go: nothing runs meanwhile.
constexpr unsigned quiesce = 1u << 2;
// A seek to the first frame, or to the time asked for.
constexpr unsigned to_first = 1u << 3;
constexpr unsigned seek = 1u << 4;
// The clock and the sound run, and the decoding side.
constexpr unsigned start = 1u << 5;
// "<<Ended>>" goes to the application.
constexpr unsigned ended = 1u << 6;
// The queued pictures are looked at again (an answer may be there).
constexpr unsigned look = 1u << 7;
}  // namespace effect

struct Transition {
    // False: the event means nothing in this phase, which stays, and nothing is done.
    bool legal = false;
    Phase next;
    unsigned effects = effect::none;
};

[[nodiscard]] Transition transition(Phase phase, Event event);

// For messages and test names.
std::string describe(Phase phase);
std::string describe(Event event);

}  // namespace video
