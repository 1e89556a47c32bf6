#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/param_names.hpp"
#include "video/packet_queues.hpp"

namespace {

using Queues = video::PacketQueues<int>;  // a packet is its number here
using Kind = Queues::Item::Kind;
using video::Request;

struct Got {
    Kind kind;
    unsigned serial;
    int packet;  // a packet's number; a flush's margin in hundredths
    bool operator==(const Got& other) const {
        return kind == other.kind && serial == other.serial && packet == other.packet;
    }
};

std::ostream& operator<<(std::ostream& out, const Got& got) {
    const char* const names[] = {"packet", "flush", "end", "loop"};
    return out << names[static_cast<int>(got.kind)] << '/' << got.serial << '/' << got.packet;
}

// What the reader queues: packet `number`, read for the serial answered last.
void read(Queues& queues, int number, Queues::Stream stream = Queues::video) {
    Queues::Item item;
    item.serial = queues.serial();
    item.packet = number;
    item.bytes = 100;
    queues.put(stream, std::move(item), 1.0 / 25);
}

Request seek(unsigned serial, double target, double margin = 0.0) {
    return {Request::Kind::seek, target, serial, margin};
}

// Everything queued for `stream`, in order, without waiting: up to a sentinel put last.
std::vector<Got> queued(Queues& queues, Queues::Stream stream) {
    Queues::Item sentinel;
    sentinel.kind = Kind::loop;
    sentinel.serial = 0xFFFF;
    queues.put(stream, std::move(sentinel));
    std::vector<Got> got;
    Queues::Item item;
    while (queues.get(stream, item) && item.serial != 0xFFFF) {
        const int value =
            item.kind == Kind::flush ? static_cast<int>(item.margin * 100) : item.packet;
        got.push_back({item.kind, item.serial, value});
    }
    return got;
}

// The reading side answers the request it took (`taken`): what the decoding threads then get,
// and which request is still to be answered.
struct Case {
    const char* name;
    std::function<void(Queues&)> script;
    std::vector<Got> video;
    std::vector<Got> audio;
    std::optional<unsigned> pending;
};

const Case kCases[] = {
    {"a stale serial: what was read before the answer is dropped with it",
     [](Queues& q) {
         read(q, 1);
         read(q, 2, Queues::audio);
         q.post(seek(1, 2.0));
         read(q, 3);  // read before the reader saw the request: still for serial 0
         q.answered(seek(1, 2.0));
         read(q, 4);
         read(q, 5, Queues::audio);
     },
     {{Kind::flush, 1, 0}, {Kind::packet, 1, 4}},
     {{Kind::flush, 1, 0}, {Kind::packet, 1, 5}},
     std::nullopt},
    {"a seek during a seek: the newer request stays to be answered",
     [](Queues& q) {
         q.post(seek(1, 2.0));
         const Request taken = *q.request();
         q.post(seek(2, 3.0));  // while the source seeks for the first
         q.answered(taken);
         read(q, 1);
     },
     {{Kind::flush, 1, 0}, {Kind::packet, 1, 1}},
     {{Kind::flush, 1, 0}},
     2u},
    {"seeks answered in turn: only the last flush is left",
     [](Queues& q) {
         q.post(seek(1, 2.0));
         const Request first = *q.request();
         q.post(seek(2, 3.0));
         q.answered(first);
         read(q, 1);
         q.answered(*q.request());
         read(q, 2);
     },
     {{Kind::flush, 2, 0}, {Kind::packet, 2, 2}},
     {{Kind::flush, 2, 0}},
     std::nullopt},
    {"a try again earlier is refused once a newer request came",
     [](Queues& q) {
         q.answered(seek(1, 2.0));
         q.post(seek(2, 3.0));
         q.retry(seek(1, 2.0, 0.5));
     },
     {{Kind::flush, 1, 0}},
     {{Kind::flush, 1, 0}},
     2u},
    {"a try again earlier of the request answered last is answered with its margin",
     [](Queues& q) {
         q.answered(seek(1, 2.0));
         read(q, 1);
         q.retry(seek(1, 2.0, 0.5));
         q.answered(*q.request());
     },
     {{Kind::flush, 1, 50}},
     {{Kind::flush, 1, 50}},
     std::nullopt},
    {"the end during a seek: the old pass's, which the answer drops",
     [](Queues& q) {
         read(q, 1);
         q.post(seek(1, 2.0));
         q.mark(Kind::end, 4.0);  // the reader reached the end before it saw the request
         q.answered(seek(1, 2.0));
     },
     {{Kind::flush, 1, 0}},
     {{Kind::flush, 1, 0}},
     std::nullopt},
    {"the end after the answer carries its serial",
     [](Queues& q) {
         q.answered(seek(1, 2.0));
         read(q, 1);
         q.mark(Kind::end, 4.0);
     },
     {{Kind::flush, 1, 0}, {Kind::packet, 1, 1}, {Kind::end, 1, 0}},
     {{Kind::flush, 1, 0}, {Kind::end, 1, 0}},
     std::nullopt},
    {"the end at a full queue is queued at once, after everything read",
     [](Queues& q) {
         for (int i = 0; i < 30; ++i) read(q, i);
         for (int i = 0; i < 30; ++i) read(q, 100 + i, Queues::audio);
         ASSERT_TRUE(q.enough());
         q.mark(Kind::end);
         for (int i = 0; i < 29; ++i) {
             Queues::Item item;
             ASSERT_TRUE(q.get(Queues::video, item));
             ASSERT_TRUE(q.get(Queues::audio, item));
         }
     },
     {{Kind::packet, 0, 29}, {Kind::end, 0, 0}},
     {{Kind::packet, 0, 129}, {Kind::end, 0, 0}},
     std::nullopt},
};

class VideoPacketQueues : public testing::TestWithParam<Case> {};

TEST_P(VideoPacketQueues, TheDecodingThreadsGetOnlyTheCurrentRequestsItems) {
    const Case& c = GetParam();
    Queues queues(true, true);
    c.script(queues);
    const std::optional<Request> pending = queues.request();
    EXPECT_EQ(pending ? std::optional<unsigned>(pending->serial) : std::nullopt, c.pending);
    EXPECT_EQ(queued(queues, Queues::video), c.video);
    EXPECT_EQ(queued(queues, Queues::audio), c.audio);
}

INSTANTIATE_TEST_SUITE_P(Scripts, VideoPacketQueues, testing::ValuesIn(kCases),
                         unit::name_of<Case>);

// A full queue holds the reader back until a decoding thread takes something, a request comes,
// or a stop; a stop also ends a wait for an item.
TEST(VideoPacketQueuesWaits, AFullQueueHoldsTheReaderUntilRoomARequestOrAStop) {
    Queues queues(true, false);
    for (int i = 0; i < 25; ++i) read(queues, i);
    ASSERT_TRUE(queues.enough());
    for (int way = 0; way < 3; ++way) {
        std::atomic<bool> waited{false};
        std::thread reader([&] {
            queues.wait_room();
            waited = true;
        });
        if (way == 0) {
            Queues::Item item;
            ASSERT_TRUE(queues.get(Queues::video, item));
        } else if (way == 1) {
            queues.post(seek(1, 0.0));
        } else {
            queues.request_stop();
        }
        reader.join();
        EXPECT_TRUE(waited);
        if (way == 0) read(queues, 99);  // full again
        if (way == 1) queues.answered(seek(1, 0.0));
        if (way == 1)
            for (int i = 0; i < 25; ++i) read(queues, i);
    }
    Queues::Item item;
    EXPECT_FALSE(queues.get(Queues::video, item));  // stopped
    queues.resume();
    EXPECT_TRUE(queues.get(Queues::video, item));
}

// Without moving pictures the video queue carries marks only and never holds the reader back;
// without sound, nothing goes to the sound queue.
TEST(VideoPacketQueuesWaits, AQueueOfAStreamNotDecodedNeverFills) {
    Queues sound_alone(false, true);
    for (int i = 0; i < 40; ++i) read(sound_alone, i, Queues::video);
    EXPECT_FALSE(sound_alone.enough());
    Queues pictures_alone(true, false);
    pictures_alone.mark(Kind::end);
    EXPECT_EQ(queued(pictures_alone, Queues::video), (std::vector<Got>{{Kind::end, 0, 0}}));
    EXPECT_TRUE(queued(pictures_alone, Queues::audio).empty());
}

}  // namespace
