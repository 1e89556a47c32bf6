// A local file, FIFO or pipe read through a descriptor of our own. FFmpeg's file protocol blocks
// in open(2) and read(2) on a FIFO without a writer, and its interrupt callback is asked only
// between system calls; this descriptor is opened with O_NONBLOCK, and a read that finds no data
// waits with poll(2), asking its stop check every few milliseconds. Plain POSIX, no FFmpeg.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "errors.hpp"

namespace video {

// Asked while a read waits for data: true abandons the wait.
using StopCheck = std::function<bool()>;

class LocalSource {
  public:
    // What `read` returns when its stop check abandoned the wait (below every -errno).
    static constexpr long kStopped = -0x10000;
    // How long a wait sleeps between two stop checks.
    static constexpr int kCheckMilliseconds = 20;

    // Opens `path` for reading without blocking; throws SourceError with errno's number and
    // its text on failure (errors.hpp).
    static std::unique_ptr<LocalSource> open(const std::string& path);
    LocalSource(const LocalSource&) = delete;
    LocalSource& operator=(const LocalSource&) = delete;
    ~LocalSource();

    // Regular files and block devices: they seek, and their reads never wait.
    bool seekable() const { return regular_; }

    // Reads up to `size` bytes: how many (above 0), 0 at the end, -errno on failure, or
    // kStopped. Waits for data as a blocking read would; a FIFO whose writer has not come yet
    // is waited for, not taken for its end. At its end a FIFO is closed: a writer that comes
    // later waits for the next reader instead of filling a pipe that nobody reads again.
    long read(std::uint8_t* data, int size, const StopCheck& stop);
    // lseek(2): the new offset, or -errno.
    std::int64_t seek(std::int64_t offset, int whence);
    // The size in bytes, or -errno.
    std::int64_t size() const;

  private:
    LocalSource(int descriptor, bool regular, bool fifo)
        : descriptor_(descriptor), regular_(regular), fifo_(fifo) {}
    bool wait(const StopCheck& stop);

    int descriptor_;  // -1 once a FIFO has ended
    const bool regular_;
    const bool fifo_;
    bool hung_up_ = false;  // a FIFO's writers have come and gone: no data means the end
};

}  // namespace video
