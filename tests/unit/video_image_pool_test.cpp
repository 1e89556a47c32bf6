#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "video/image_pool.hpp"

using video::ImagePool;
using video::Size;

namespace {

// Images in memory of its own, remembering what was made and unmade.
class Memory final : public ImagePool::Backend {
  public:
    std::vector<std::unique_ptr<ImagePool::Image>> make(Size size, int count) override {
        std::vector<std::unique_ptr<ImagePool::Image>> made;
        for (int i = 0; i < count && (limit < 0 || live < limit); ++i) {
            auto image = std::make_unique<ImagePool::Image>();
            image->size = size;
            image->pitch = size.width * 4;
            image->pixels = new std::uint8_t[static_cast<std::size_t>(image->pitch) * size.height];
            ++live;
            ++total;
            made.push_back(std::move(image));
        }
        return made;
    }
    void unmake(ImagePool::Image& image) override {
        EXPECT_EQ(image.busy, 0) << "unmade while the server reads it";
        EXPECT_TRUE(unmade.insert(&image).second) << "unmade twice";
        delete[] image.pixels;
        image.pixels = nullptr;
        --live;
    }
    int limit = -1;
    int live = 0;
    int total = 0;
    std::set<const ImagePool::Image*> unmade;
};

}  // namespace

TEST(VideoImagePool, LendsEachImageOnceAndTakesItBackWhenLetGo) {
    Memory memory;
    ImagePool pool(memory, 3);
    pool.resize({8, 4});
    EXPECT_EQ(memory.live, 3);
    std::set<ImagePool::Image*> lent;
    std::vector<ImagePool::Ref> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(pool.take());
        EXPECT_EQ(held.back()->size, (Size{8, 4}));
        lent.insert(held.back().get());
    }
    EXPECT_EQ(lent.size(), 3u);
    ImagePool::Image* first = held.front().get();
    held.front().reset();
    EXPECT_EQ(pool.take().get(), first);  // back, then let go again at once
    EXPECT_EQ(pool.take().get(), first);
}

TEST(VideoImagePool, AnImageIsFreeOnlyOnceItsPutsAreDoneAndNobodyHoldsIt) {
    Memory memory;
    ImagePool pool(memory, 1);
    pool.resize({4, 4});
    ImagePool::Ref shown = pool.take_now();
    ImagePool::Image* image = shown.get();
    // Shown, then drawn twice (an expose): two puts in flight.
    pool.started(image);
    pool.started(image);
    pool.completed(image);
    pool.completed(image);
    // Every put done while it is still on screen: not free.
    ImagePool::Ref other = pool.take_now();
    EXPECT_NE(other.get(), image);
    other.reset();
    pool.started(image);
    shown.reset();  // replaced on screen while the server still reads it
    std::set<ImagePool::Image*> seen;
    std::vector<ImagePool::Ref> taken;
    while (seen.size() < 2) {
        taken.push_back(pool.take_now());
        seen.insert(taken.back().get());
    }
    EXPECT_EQ(seen.count(image), 0u);
    taken.clear();
    pool.completed(image);
    pool.completed(image);  // one more than was started: ignored
    int found = 0;
    for (int i = 0; i < 3; ++i) {
        taken.push_back(pool.take_now());
        found += taken.back().get() == image;
    }
    EXPECT_EQ(found, 1);
}

TEST(VideoImagePool, TakeWaitsUntilTheServerIsDoneAndStopsWhenAsked) {
    Memory memory;
    ImagePool pool(memory, 1);
    pool.resize({4, 4});
    ImagePool::Ref held = pool.take();
    ImagePool::Image* image = held.get();
    pool.started(image);
    std::atomic<bool> got{false};
    std::thread decoder([&] { got = static_cast<bool>(pool.take()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    held.reset();  // let go, but the server still reads it
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(got);
    pool.completed(image);
    decoder.join();
    EXPECT_TRUE(got);

    held = pool.take();
    std::thread stopped([&] { got = static_cast<bool>(pool.take()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pool.request_stop();
    stopped.join();
    EXPECT_FALSE(got);
    held.reset();
    EXPECT_FALSE(pool.take());  // until resumed
    pool.resume();
    EXPECT_TRUE(pool.take());
}

TEST(VideoImagePool, ANewSizeRetiresTheOldImagesAsTheyComeFree) {
    Memory memory;
    ImagePool pool(memory, 3);
    pool.resize({8, 8});
    pool.resize({8, 8});  // the same size: nothing new
    EXPECT_EQ(memory.total, 3);
    ImagePool::Ref shown = pool.take();
    ImagePool::Image* old = shown.get();
    pool.started(old);
    // A decoder waiting for an image gets one of the new size.
    ImagePool::Ref other = pool.take();
    ImagePool::Ref third = pool.take();
    Size waited;
    std::thread decoder([&] { waited = pool.take()->size; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pool.resize({4, 2});
    decoder.join();
    EXPECT_EQ(waited, (Size{4, 2}));
    third.reset();
    pool.resize({4, 2});
    EXPECT_EQ(memory.live, 6);  // let go after the resize: gone at the next call
    other.reset();
    pool.collect();
    EXPECT_EQ(memory.live, 4);
    shown.reset();
    pool.collect();
    EXPECT_EQ(memory.unmade.count(old), 0u);  // the server still reads it
    pool.completed(old);
    EXPECT_EQ(memory.unmade.count(old), 0u);  // not from the completion itself
    pool.collect();
    EXPECT_EQ(memory.unmade.count(old), 1u);
    EXPECT_EQ(memory.live, 3);
    EXPECT_EQ(pool.take_now()->size, (Size{4, 2}));
}

TEST(VideoImagePool, TakeNowMakesOneMoreAndCloseUnmakesEverything) {
    Memory memory;
    ImagePool pool(memory, 1);
    EXPECT_FALSE(pool.take_now());  // no size yet
    pool.resize({2, 2});
    ImagePool::Ref a = pool.take_now();
    ImagePool::Ref b = pool.take_now();
    EXPECT_TRUE(a && b && a.get() != b.get());
    EXPECT_EQ(pool.count(), 2u);
    memory.limit = 2;  // out of memory
    EXPECT_FALSE(pool.take_now());
    b.reset();
    EXPECT_TRUE(pool.take_now());
    a.reset();
    pool.close();
    EXPECT_EQ(memory.live, 0);
    EXPECT_EQ(memory.unmade.size(), 2u);
    EXPECT_EQ(pool.count(), 0u);
}
