#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "video/engine_states.hpp"

using video::Event;
using video::Phase;
using video::State;
using video::transition;
using video::Transition;
using namespace video::effect;

namespace {

struct Case {
    Phase from;
    Event event;
    Phase to;
    unsigned effects;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << describe(c.from) << " --" << describe(c.event) << "-> " << describe(c.to);
}

const Phase kEmpty{State::empty, false};
const Phase kReady{State::ready, false};
const Phase kReadySeeking{State::ready, true};
const Phase kPlaying{State::playing, false};
const Phase kPlayingSeeking{State::playing, true};
const Phase kPaused{State::paused, false};
const Phase kPausedSeeking{State::paused, true};
const Phase kEnded{State::ended, false};
const Phase kGone{State::gone, false};

const std::vector<Phase> kPhases{kEmpty,  kReady,         kReadySeeking, kPlaying, kPlayingSeeking,
                                 kPaused, kPausedSeeking, kEnded,        kGone};
const std::vector<Event> kEvents{Event::load,    Event::play, Event::pause,
                                 Event::stop,    Event::seek, Event::answer,
                                 Event::refused, Event::end,  Event::destroy};

// Every transition there is; any other (phase, event) pair changes and does nothing.
const std::vector<Case> kLegal{
    // A load replaces whatever was there, even during a seek; a destroy ends everything.
    {kEmpty, Event::load, kReady, teardown},
    {kReady, Event::load, kReady, teardown},
    {kReadySeeking, Event::load, kReady, teardown},
    {kPlaying, Event::load, kReady, teardown},
    {kPlayingSeeking, Event::load, kReady, teardown},
    {kPaused, Event::load, kReady, teardown},
    {kPausedSeeking, Event::load, kReady, teardown},
    {kEnded, Event::load, kReady, teardown},
    {kEmpty, Event::destroy, kGone, teardown},
    {kReady, Event::destroy, kGone, teardown},
    {kReadySeeking, Event::destroy, kGone, teardown},
    {kPlaying, Event::destroy, kGone, teardown},
    {kPlayingSeeking, Event::destroy, kGone, teardown},
    {kPaused, Event::destroy, kGone, teardown},
    {kPausedSeeking, Event::destroy, kGone, teardown},
    {kEnded, Event::destroy, kGone, teardown},
    // Playing: from a held picture, and a seek under way goes on playing once answered.
    {kReady, Event::play, kPlaying, start},
    {kPaused, Event::play, kPlaying, start},
    {kPausedSeeking, Event::play, kPlayingSeeking, start},
    {kReadySeeking, Event::play, kPlayingSeeking, start},
    {kEnded, Event::play, kPlayingSeeking, to_first | start},
    // A pause stops the decoding side, unless a seek is still to be answered.
    {kPlaying, Event::pause, kPaused, halt | quiesce},
    {kPlayingSeeking, Event::pause, kPausedSeeking, halt | look},
    // A stop is a pause and a seek to the start; "<<Ended>>" only when it did not end already.
    {kPlaying, Event::stop, kPausedSeeking, halt | to_first | ended},
    {kPlayingSeeking, Event::stop, kPausedSeeking, halt | to_first | ended},
    {kReady, Event::stop, kPausedSeeking, to_first | ended},
    {kReadySeeking, Event::stop, kPausedSeeking, to_first | ended},
    {kPaused, Event::stop, kPausedSeeking, to_first | ended},
    {kPausedSeeking, Event::stop, kPausedSeeking, to_first | ended},
    {kEnded, Event::stop, kPausedSeeking, to_first},
    // A seek during a seek replaces it; after the end the picture sought is held.
    {kReady, Event::seek, kReadySeeking, seek},
    {kReadySeeking, Event::seek, kReadySeeking, seek},
    {kPlaying, Event::seek, kPlayingSeeking, seek},
    {kPlayingSeeking, Event::seek, kPlayingSeeking, seek},
    {kPaused, Event::seek, kPausedSeeking, seek},
    {kPausedSeeking, Event::seek, kPausedSeeking, seek},
    {kEnded, Event::seek, kPausedSeeking, seek},
    // The answer: playing goes on; held, the decoding side has done what was asked.
    {kPlayingSeeking, Event::answer, kPlaying, none},
    {kPlaying, Event::answer, kPlaying, none},
    {kPausedSeeking, Event::answer, kPaused, quiesce},
    {kPaused, Event::answer, kPaused, quiesce},
    {kReadySeeking, Event::answer, kReady, quiesce},
    {kReady, Event::answer, kReady, quiesce},
    // The end, met while playing or as the answer of a seek that found nothing more to read.
    {kPlaying, Event::end, kEnded, halt | quiesce | ended},
    {kPlayingSeeking, Event::end, kEnded, halt | quiesce | ended},
    {kPlayingSeeking, Event::refused, kEnded, halt | quiesce | ended},
    {kPlaying, Event::refused, kEnded, halt | quiesce | ended},
    {kPausedSeeking, Event::refused, kEnded, quiesce | ended},
    {kPaused, Event::refused, kEnded, quiesce | ended},
    {kReadySeeking, Event::refused, kEnded, quiesce | ended},
    {kReady, Event::refused, kEnded, quiesce | ended},
};

const Case* legal_case(Phase from, Event event) {
    for (const Case& c : kLegal)
        if (c.from == from && c.event == event) return &c;
    return nullptr;
}

class EngineTransition : public testing::TestWithParam<Case> {};

TEST_P(EngineTransition, GoesWhereTheTableSays) {
    const Case& c = GetParam();
    const Transition got = transition(c.from, c.event);
    EXPECT_TRUE(got.legal);
    EXPECT_EQ(describe(got.next), describe(c.to));
    EXPECT_EQ(got.effects, c.effects);
}

INSTANTIATE_TEST_SUITE_P(VideoEngineStates, EngineTransition, testing::ValuesIn(kLegal));

// The illegal ones: nothing before a load (the bindings refuse most of them), nothing after the
// window went, no second play or pause, no end or answer outside what waits for one.
struct Ignored {
    Phase from;
    Event event;
};

void PrintTo(const Ignored& c, std::ostream* out) {
    *out << describe(c.from) << " --" << describe(c.event) << "-> (ignored)";
}

class EngineIgnores : public testing::TestWithParam<Ignored> {};

TEST_P(EngineIgnores, ChangesAndDoesNothing) {
    const Transition got = transition(GetParam().from, GetParam().event);
    EXPECT_FALSE(got.legal);
    EXPECT_EQ(got.effects, none);
}

INSTANTIATE_TEST_SUITE_P(
    VideoEngineStates, EngineIgnores,
    testing::Values(Ignored{kEmpty, Event::play}, Ignored{kEmpty, Event::pause},
                    Ignored{kEmpty, Event::stop}, Ignored{kEmpty, Event::seek},
                    Ignored{kEmpty, Event::answer}, Ignored{kEmpty, Event::end},
                    Ignored{kGone, Event::load}, Ignored{kGone, Event::destroy},
                    Ignored{kGone, Event::play}, Ignored{kGone, Event::seek},
                    Ignored{kPlaying, Event::play}, Ignored{kPlayingSeeking, Event::play},
                    Ignored{kPaused, Event::pause}, Ignored{kReady, Event::pause},
                    Ignored{kEnded, Event::pause}, Ignored{kPaused, Event::end},
                    Ignored{kReady, Event::end}, Ignored{kEnded, Event::end},
                    Ignored{kEnded, Event::answer}, Ignored{kEnded, Event::refused}));

// The two tables are the whole of it: every other pair is ignored too.
TEST(VideoEngineStates, EveryOtherPairIsIgnored) {
    for (const Phase from : kPhases) {
        for (const Event event : kEvents) {
            if (legal_case(from, event) != nullptr) continue;
            SCOPED_TRACE(describe(from) + " " + describe(event));
            const Transition got = transition(from, event);
            EXPECT_FALSE(got.legal);
            EXPECT_EQ(got.effects, none);
        }
    }
}

// Whatever happens, a seek is under way only in a state that can answer it.
TEST(VideoEngineStates, OnlyReadyPausedAndPlayingSeek) {
    for (const Phase from : kPhases) {
        for (const Event event : kEvents) {
            const Transition got = transition(from, event);
            if (!got.legal || !got.next.seeking) continue;
            SCOPED_TRACE(describe(from) + " " + describe(event));
            EXPECT_TRUE(got.next.state == State::ready || got.next.state == State::paused ||
                        got.next.state == State::playing);
        }
    }
}

}  // namespace
