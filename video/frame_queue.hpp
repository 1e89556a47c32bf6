// The bounded queue between the decoding thread (one producer) and the presenting thread (one
// consumer), with the hand-shake that wakes the consumer when it found the queue empty.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace video {

template <typename T>
class BoundedQueue {
  public:
    explicit BoundedQueue(std::size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

    enum class Push {
        done,     // queued
        wake,     // queued, and the consumer is waiting for it: wake it
        stopped,  // not queued (the item stays with the caller): stop was requested
    };

    // Producer: queues `item`, waiting while the queue is full. Moves from `item` only when it
    // is queued.
    Push push(T& item) {
        std::unique_lock<std::mutex> lock(mutex_);
        space_.wait(lock, [&] { return stopping_ || items_.size() < capacity_; });
        if (stopping_) return Push::stopped;
        items_.push_back(std::move(item));
        if (!waiting_) return Push::done;
        waiting_ = false;
        return Push::wake;
    }

    // Makes a waiting or later push return Push::stopped, until `resume`.
    void request_stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        space_.notify_all();
    }
    void resume() {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = false;
    }

    // Consumer: calls `look(head, next)` under the lock with the first two items (null where
    // missing) and returns its result. When the queue is empty the consumer counts as waiting:
    // the next push answers Push::wake.
    template <typename Look>
    decltype(auto) inspect(Look&& look) {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_ = items_.empty();
        const T* head = items_.empty() ? nullptr : &items_[0];
        const T* next = items_.size() > 1 ? &items_[1] : nullptr;
        return look(head, next);
    }

    // Consumer: removes and returns the oldest item; the queue must not be empty.
    T pop() {
        T item;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            item = std::move(items_.front());
            items_.pop_front();
        }
        space_.notify_one();
        return item;
    }

    // Removes everything and forgets a waiting consumer; returns what was queued.
    std::vector<T> clear() {
        std::vector<T> removed;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (T& item : items_) removed.push_back(std::move(item));
            items_.clear();
            waiting_ = false;
        }
        space_.notify_all();
        return removed;
    }

    // Forgets a waiting consumer (it will look again by itself).
    void unwait() {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_ = false;
    }

    std::size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.size();
    }
    std::size_t capacity() const { return capacity_; }

  private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable space_;
    std::deque<T> items_;
    bool stopping_ = false;
    bool waiting_ = false;
};

// Spare items (frame buffers) kept for reuse, at most `limit` of them.
template <typename T>
class Pool {
  public:
    explicit Pool(std::size_t limit) : limit_(limit) {}

    // A spare item, or a default-constructed one when there is none.
    T take() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (spare_.empty()) return T();
        T item = std::move(spare_.back());
        spare_.pop_back();
        return item;
    }
    void give(T item) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (spare_.size() < limit_) spare_.push_back(std::move(item));
    }
    void drain() {
        std::lock_guard<std::mutex> lock(mutex_);
        spare_.clear();
    }

  private:
    const std::size_t limit_;
    std::mutex mutex_;
    std::vector<T> spare_;
};

}  // namespace video
