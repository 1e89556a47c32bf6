/*
 * Reads a local path without letting a FIFO that has no writer block the thread. The factory opens
 * the descriptor and notes what kind of file it is; a read tries the descriptor first and polls
 * when nothing is there, asking the caller's check between polls. A hang-up seen by the poll is
 * remembered, and turns the next empty read of a FIFO into its end.
 */
#include "local_source.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace video {

namespace {

[[noreturn]] void cannot_open(int error) {
    throw SourceError("Cannot open video", "", std::strerror(error), error, false);
}

}  // namespace

std::unique_ptr<LocalSource> LocalSource::open(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) cannot_open(errno);
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
        // A directory opens read-only without an error, so EISDIR is supplied here. The number is
        // saved first because close may overwrite errno.
        const int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
        ::close(descriptor);
        cannot_open(error);
    }
    const bool regular = S_ISREG(status.st_mode) || S_ISBLK(status.st_mode);
    return std::unique_ptr<LocalSource>(
        new LocalSource(descriptor, regular, S_ISFIFO(status.st_mode)));
}

LocalSource::~LocalSource() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

long LocalSource::read(std::uint8_t* data, int size, const StopCheck& stop) {
    if (descriptor_ < 0) return 0;
    for (;;) {
        const ssize_t count = ::read(descriptor_, data, static_cast<std::size_t>(size));
        if (count > 0) return static_cast<long>(count);
        if (count == 0 && fifo_ && hung_up_) {
            ::close(descriptor_);
            descriptor_ = -1;
            return 0;
        }
        // A FIFO opened before its writer reads as empty until the writer comes.
        if (count == 0 && !fifo_) return 0;
        // An interrupted read is no failure: it waits and tries again, like one that found no
        // data.
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -errno;
        if (!wait(stop)) return kStopped;
    }
}

bool LocalSource::wait(const StopCheck& stop) {
    for (;;) {
        pollfd entry{descriptor_, POLLIN, 0};
        const int ready = ::poll(&entry, 1, kCheckMilliseconds);
        if (ready > 0) {
            // A hang-up can come with bytes still in the pipe, so it is noted here and the reads
            // go on until one returns 0.
            if (entry.revents & POLLHUP) hung_up_ = true;
            return true;
        }
        if (ready < 0 && errno != EINTR) return true;  // the read reports it
        if (stop && stop()) return false;
    }
}

std::int64_t LocalSource::seek(std::int64_t offset, int whence) {
    if (descriptor_ < 0) return -EBADF;
    const off_t at = ::lseek(descriptor_, static_cast<off_t>(offset), whence);
    return at < 0 ? -errno : static_cast<std::int64_t>(at);
}

std::int64_t LocalSource::size() const {
    if (descriptor_ < 0) return -EBADF;
    struct stat status {};
    if (fstat(descriptor_, &status) != 0) return -errno;
    return static_cast<std::int64_t>(status.st_size);
}

}  // namespace video
