/*
 * Checks the bounded queue between a producer and a consumer, and the small pool of spares. Items
 * are unique_ptrs, so a test sees who owns one: a push that succeeds empties the caller's pointer,
 * a stopped one leaves it alone. The result of a push also says whether the consumer, having found
 * the queue empty, needs waking.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "video/frame_queue.hpp"

using Queue = video::BoundedQueue<std::unique_ptr<int>>;
using Push = Queue::Push;

namespace {

std::unique_ptr<int> item(int value) {
    return std::make_unique<int>(value);
}

// Gives -1 for an empty queue. Looking isn't neutral: finding it empty marks the consumer as
// waiting, which changes what the next push returns.
int head_of(Queue& queue) {
    return queue.inspect([](const std::unique_ptr<int>* head, const std::unique_ptr<int>*) {
        return head ? **head : -1;
    });
}

}  // namespace

TEST(VideoQueue, FirstInFirstOutAndLooksAtTwo) {
    Queue queue(3);
    for (int i = 1; i <= 3; ++i) {
        auto value = item(i);
        EXPECT_EQ(queue.push(value), Push::done);
        EXPECT_EQ(value, nullptr);
    }
    const auto pair =
        queue.inspect([](const std::unique_ptr<int>* head, const std::unique_ptr<int>* next) {
            // Both pointers are dereferenced unchecked, which holds because three items are
            // queued.
            return std::make_pair(**head, **next);
        });
    EXPECT_EQ(pair, std::make_pair(1, 2));
    EXPECT_EQ(*queue.pop(), 1);
    EXPECT_EQ(*queue.pop(), 2);
    EXPECT_EQ(head_of(queue), 3);
    EXPECT_EQ(queue.clear().size(), 1u);
    EXPECT_EQ(head_of(queue), -1);
}

TEST(VideoQueue, AProducerWaitsWhileFullAndNeverExceedsTheCapacity) {
    Queue queue(2);
    std::atomic<int> pushed{0};
    std::thread producer([&] {
        for (int i = 0; i < 50; ++i) {
            auto value = item(i);
            ASSERT_NE(queue.push(value), Push::stopped);
            ++pushed;
        }
    });
    int expected = 0;
    while (expected < 50) {
        ASSERT_LE(queue.size(), 2u);
        // Only this thread takes items out, so once the size isn't 0 the pop below is sure to find
        // one.
        if (queue.size() == 0) {
            std::this_thread::yield();
            continue;
        }
        EXPECT_EQ(*queue.pop(), expected++);
    }
    producer.join();
    EXPECT_EQ(pushed, 50);
}

TEST(VideoQueue, StopReleasesAWaitingProducerAndKeepsItsItem) {
    Queue queue(1);
    auto first = item(1);
    queue.push(first);
    std::unique_ptr<int> second = item(2);
    Push result = Push::done;
    std::thread producer([&] { result = queue.push(second); });
    // Gives the producer time to block on the full queue before the stop comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.request_stop();
    // `result` and `second` are plain variables shared with the thread, so they are read only
    // after the join.
    producer.join();
    EXPECT_EQ(result, Push::stopped);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(*second, 2);
    queue.resume();
    // The stop kept the queued item. Taking it also makes room, without which the push below would
    // wait forever on this thread.
    EXPECT_EQ(*queue.pop(), 1);
    EXPECT_EQ(queue.push(second), Push::done);
}

TEST(VideoQueue, APushAfterTheConsumerFoundItEmptyWakesItOnce) {
    Queue queue(3);
    EXPECT_EQ(head_of(queue), -1);  // empty: the consumer now waits
    auto a = item(1), b = item(2);
    EXPECT_EQ(queue.push(a), Push::wake);
    // The first push used up the wake, so the second reports plain done.
    EXPECT_EQ(queue.push(b), Push::done);
    EXPECT_EQ(head_of(queue), 1);  // not empty: no waiting
    queue.pop();
    queue.pop();
    EXPECT_EQ(head_of(queue), -1);
    // Withdraws the waiting mark left by the look above, so the next push returns done although
    // the queue is empty.
    queue.unwait();  // the consumer stopped looking
    auto c = item(3);
    EXPECT_EQ(queue.push(c), Push::done);
}

TEST(VideoQueue, PoolKeepsAFewSpares) {
    video::Pool<std::unique_ptr<int>> pool(2);
    EXPECT_EQ(pool.take(), nullptr);
    pool.give(item(1));
    pool.give(item(2));
    pool.give(item(3));  // over the limit: freed
    EXPECT_NE(pool.take(), nullptr);
    EXPECT_NE(pool.take(), nullptr);
    // Three were given but the limit is two, so the third take finds nothing.
    EXPECT_EQ(pool.take(), nullptr);
}
