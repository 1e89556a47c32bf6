/*
 * Runs LocalSource against real files and FIFOs in a temporary folder of each test's own. A test
 * makes its path with `file()` or `fifo()`, opens it, and usually reads it to the end with
 * `drain()`. Where a FIFO needs a writer, a second thread plays it and is joined after the drain,
 * because its blocking open returns only once the source holds the reading end.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "video/local_source.hpp"

using video::LocalSource;

namespace {

class LocalSourceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char name[] = "/tmp/video-local-source-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder_ = name;
    }
    void TearDown() override {
        // rmdir removes only an empty folder, so whatever a test made goes first.
        for (const std::string& path : made_) unlink(path.c_str());
        rmdir(folder_.c_str());
    }
    std::string fifo() {
        const std::string path = folder_ + "/fifo";
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        made_.push_back(path);
        return path;
    }
    std::string file(const std::string& text) {
        const std::string path = folder_ + "/file";
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A failed open is caught here too: write on descriptor -1 returns -1, which no text size
        // equals.
        EXPECT_EQ(::write(descriptor, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(descriptor);
        made_.push_back(path);
        return path;
    }
    std::unique_ptr<LocalSource> open(const std::string& path) {
        std::unique_ptr<LocalSource> source = LocalSource::open(path);
        // ASSERT_TRUE can't be used in a function that returns a value, so callers assert again
        // before they dereference.
        EXPECT_TRUE(source);
        return source;
    }
    // Everything `source` gives until its end (or a failure, appended as "!").
    static std::string drain(LocalSource& source) {
        std::string text;
        // Smaller than most texts here, so that draining has to join reads: 13 bytes need at least
        // two.
        std::uint8_t buffer[7];
        for (;;) {
            const long count = source.read(buffer, sizeof buffer, {});
            if (count <= 0) return count == 0 ? text : text + "!";
            text.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(count));
        }
    }
    // Writes `text` into the FIFO at `path` from another thread (its open waits for a reader).
    static std::thread writer(const std::string& path, std::string text) {
        // Captured by value: the thread may outlive the caller's strings.
        return std::thread([path, text] {
            const int descriptor = ::open(path.c_str(), O_WRONLY);
            if (descriptor < 0) return;
            // The `!` uses the result, which a cast to void alone doesn't do for GCC's
            // unused-result warning. With an empty text the FIFO is just opened and closed.
            if (!text.empty()) (void)!::write(descriptor, text.data(), text.size());
            ::close(descriptor);
        });
    }

    std::string folder_;
    std::vector<std::string> made_;
};

TEST_F(LocalSourceTest, AFileReadsSeeksAndKnowsItsSize) {
    auto source = open(file("one two three"));
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->seekable());
    EXPECT_EQ(source->size(), 13);
    EXPECT_EQ(drain(*source), "one two three");
    EXPECT_EQ(source->seek(4, SEEK_SET), 4);
    EXPECT_EQ(drain(*source), "two three");
    // Five back from the end at 13 is 8, where "three" starts.
    EXPECT_EQ(source->seek(-5, SEEK_END), 8);
    EXPECT_EQ(drain(*source), "three");
}

TEST_F(LocalSourceTest, WhatCannotBeOpenedTellsWhy) {
    // POSIX lets a folder be opened for reading, so EISDIR takes more than a plain open call.
    for (const auto& [path, error] : {std::pair{folder_ + "/missing", ENOENT}, {folder_, EISDIR}}) {
        try {
            (void)LocalSource::open(path);
            ADD_FAILURE() << path << " opened";
        } catch (const video::SourceError& failure) {
            EXPECT_EQ(failure.error, error) << path;
            EXPECT_EQ(failure.reason, std::strerror(error));
            EXPECT_FALSE(failure.interrupted);
        }
    }
}

// A FIFO opens at once, though no writer has come: the read waits for one, and a stop request
// ends the wait.
TEST_F(LocalSourceTest, AFifoWithoutAWriterWaitsUntilStopped) {
    auto source = open(fifo());
    ASSERT_TRUE(source);
    EXPECT_FALSE(source->seekable());
    int asked = 0;
    std::uint8_t buffer[16];
    // The first two answers are false and the wait goes on; the third ends it, with no further
    // question.
    EXPECT_EQ(source->read(buffer, sizeof buffer, [&] { return ++asked == 3; }),
              LocalSource::kStopped);
    EXPECT_EQ(asked, 3);
}

TEST_F(LocalSourceTest, AFifoReadsWhatItsWriterWritesThenEndsAndLetsGo) {
    const std::string path = fifo();
    auto source = open(path);
    ASSERT_TRUE(source);
    std::thread late = writer(path, "written later");
    EXPECT_EQ(drain(*source), "written later");
    late.join();
    // The reading end is closed: a writer now finds no reader instead of filling the pipe.
    EXPECT_EQ(::open(path.c_str(), O_WRONLY | O_NONBLOCK), -1);
    EXPECT_EQ(errno, ENXIO);
    std::uint8_t buffer[4];
    // Reading past the end gives the end again instead of waiting for another writer.
    EXPECT_EQ(source->read(buffer, sizeof buffer, {}), 0);
}

TEST_F(LocalSourceTest, AFifoWhoseWriterLeavesWithoutWritingEnds) {
    const std::string path = fifo();
    auto source = open(path);
    ASSERT_TRUE(source);
    // A bare read of 0 bytes can mean that no writer has come yet or that the last one left; here
    // it has to count as the end.
    std::thread silent = writer(path, "");
    EXPECT_EQ(drain(*source), "");
    silent.join();
}

// A stop request while data flows changes nothing: only a read that waits asks.
TEST_F(LocalSourceTest, AStopRequestIsAskedOnlyWhileWaiting) {
    auto source = open(file("abc"));
    ASSERT_TRUE(source);
    std::uint8_t buffer[8];
    EXPECT_EQ(source->read(buffer, sizeof buffer, [] { return true; }), 3);
    // At the end of a file there is nothing to wait for, so the result is 0 and not kStopped.
    EXPECT_EQ(source->read(buffer, sizeof buffer, [] { return true; }), 0);
}

}  // namespace
