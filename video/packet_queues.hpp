// The packet queues between the reading thread and the two decoding threads, and the requests
// (seek, start over) that the reading side answers. Whatever is queued carries the serial of the
// request it was read for: an answer empties both queues and starts them with a flush item of
// its serial, so that nobody waits for a source that blocks and a stale packet is never decoded.
// Plain C++ over any packet type (FFmpeg's in the player, a number in the unit tests).
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace video {

struct Request {
    enum class Kind { seek, restart };
    Kind kind = Kind::seek;
    double target = 0.0;  // seconds from the first frame
    unsigned serial = 0;
    // How far before the target the source is sought: a try again after the first frame came
    // later than the target (a source without an index lands a key frame late). Once it
    // reaches back past the start, the source goes to its first byte.
    double margin = 0.0;
    // The source is sought even where decoding on would reach the target: the video thread
    // found it had decoded past it.
    bool from_key_frame = false;
};

template <typename Packet>
class PacketQueues {
  public:
    // The reading side stops while both queues hold this much, or all of them this many bytes.
    static constexpr double kEnoughSeconds = 1.0;
    static constexpr std::size_t kEnoughPackets = 25;
    static constexpr std::size_t kMostBytes = 32u << 20;

    enum Stream { video = 0, audio = 1 };
    struct Item {
        // retarget: a newer seek whose target decoding on reaches, the decoders kept.
        enum class Kind { packet, flush, end, loop, retarget };
        Kind kind = Kind::packet;
        unsigned serial = 0;
        // flush, retarget: the target; loop: the length of the pass; a sound packet: its time
        // (NaN when unknown)
        double value = 0.0;
        double margin = 0.0;   // flush: the request's margin
        bool carried = false;  // a sound flush: a drag's, which decodes what was kept again
        Packet packet{};
        std::size_t bytes = 0;  // a packet's size
    };

    // Whether the queues carry packets: without moving pictures the video queue carries the
    // requests and marks only, and never holds the reading back.
    PacketQueues(bool pictures, bool audio) : pictures_(pictures), audio_(audio) {}

    // Queues a packet item that lasts `seconds`, or a mark.
    void put(Stream stream, Item item, double seconds = 0.0) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (item.kind == Item::Kind::packet) {
                bytes_[stream] += item.bytes;
                seconds_[stream] += seconds;
            }
            items_[stream].push_back(std::move(item));
        }
        ready_.notify_all();
    }

    // The next item of `stream`, waiting for it; false when asked to stop.
    [[nodiscard]] bool get(Stream stream, Item& item) {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return stopping_ || !items_[stream].empty(); });
        if (stopping_) return false;
        item = std::move(items_[stream].front());
        items_[stream].pop_front();
        if (item.kind == Item::Kind::packet) bytes_[stream] -= std::min(bytes_[stream], item.bytes);
        if (items_[stream].empty()) {
            bytes_[stream] = 0;
            seconds_[stream] = 0.0;
        }
        lock.unlock();
        room_.notify_all();
        return true;
    }

    // Both queues hold enough to go on with (or too many bytes between them).
    bool enough() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return enough_locked();
    }
    // The reader waits until a consumer took something, a request came, or stop.
    void wait_room() {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] { return stopping_ || request_ || !enough_locked(); });
    }
    void wait_request() {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] { return stopping_ || request_.has_value(); });
    }

    // A newer request replaces one not yet answered.
    void post(const Request& request) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            request_ = request;
        }
        room_.notify_all();
    }
    // Posts a try again of the request answered last, unless a newer one came meanwhile.
    void retry(const Request& request) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (request_ || request.serial != serial_) return;
            request_ = request;
        }
        room_.notify_all();
    }
    std::optional<Request> request() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return request_;
    }
    // Answers `request`: both queues emptied, then a flush item with its serial and target.
    // The request is forgotten when no newer one came meanwhile.
    void answered(const Request& request) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (int stream = 0; stream < 2; ++stream) {
                items_[stream].clear();
                bytes_[stream] = 0;
                seconds_[stream] = 0.0;
                Item flush;
                flush.kind = Item::Kind::flush;
                flush.serial = request.serial;
                flush.value = request.target;
                flush.margin = request.margin;
                if (stream == video || audio_) items_[stream].push_back(std::move(flush));
            }
            serial_ = request.serial;
            if (request_ && request_->serial == request.serial) request_.reset();
        }
        ready_.notify_all();
    }
    // Answers `request` without going back in the source: what is queued is for it now, the
    // video queue starts with a retarget item (after a flush not yet taken, replacing an older
    // retarget), the sound queue with a flush for the new target. Refused (false) where the
    // sound queue carries packets and the first of them is later than the target (by more than
    // `slack`) or of unknown time, or it is empty: the sound of the target was taken already,
    // unless its consumer keeps the packets from `kept_from` on.
    bool carry_on(const Request& request, double slack, double kept_from) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (audio_ && !(kept_from <= request.target + slack) &&
                !sound_queued(request.target + slack))
                return false;
            for (int stream = 0; stream < 2; ++stream) {
                auto& items = items_[stream];
                const typename Item::Kind mark =
                    stream == video ? Item::Kind::retarget : Item::Kind::flush;
                items.erase(std::remove_if(items.begin(), items.end(),
                                           [&](const Item& item) { return item.kind == mark; }),
                            items.end());
                for (Item& item : items) item.serial = request.serial;
                if (stream == audio && !audio_) continue;
                Item first;
                first.kind = mark;
                first.serial = request.serial;
                first.value = request.target;
                first.carried = stream == audio;
                auto at = items.begin();
                if (stream == video && at != items.end() && at->kind == Item::Kind::flush) ++at;
                items.insert(at, std::move(first));
            }
            serial_ = request.serial;
            if (request_ && request_->serial == request.serial) request_.reset();
        }
        ready_.notify_all();
        return true;
    }
    // Puts an end (or loop) item for the current serial in both queues: never waits for room.
    void mark(typename Item::Kind kind, double value = 0.0) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (int stream = 0; stream < 2; ++stream) {
                if (stream == audio && !audio_) continue;
                Item item;
                item.kind = kind;
                item.serial = serial_;
                item.value = value;
                items_[stream].push_back(std::move(item));
            }
        }
        ready_.notify_all();
    }
    // The serial of the request answered last: what a packet read now is for.
    unsigned serial() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return serial_;
    }

    // Makes every wait return (get: false), until `resume`.
    void request_stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        room_.notify_all();
    }
    void resume() {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = false;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& items : items_) items.clear();
    }

  private:
    // The sound from `position` on is still queued: a flush not yet taken, or a first packet at
    // or before it.
    bool sound_queued(double position) const {
        for (const Item& item : items_[audio]) {
            if (item.kind == Item::Kind::flush) return true;
            if (item.kind == Item::Kind::packet) return item.value <= position;
        }
        return false;
    }
    bool enough_locked() const {
        if (bytes_[video] + bytes_[audio] > kMostBytes) return true;
        const auto full = [&](int stream) {
            return items_[stream].size() >= kEnoughPackets &&
                   (seconds_[stream] >= kEnoughSeconds || seconds_[stream] == 0.0);
        };
        if (!pictures_) return audio_ && full(audio);
        return full(video) && (!audio_ || full(audio));
    }

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    const bool pictures_;
    const bool audio_;
    std::deque<Item> items_[2];
    std::size_t bytes_[2] = {0, 0};
    double seconds_[2] = {0.0, 0.0};
    std::optional<Request> request_;
    unsigned serial_ = 0;
    bool stopping_ = false;
};

}  // namespace video
