/*
 * Lends out images and takes them back once neither a holder nor a put uses them. give_back and
 * completed both end in settle, which sorts an image by generation into the free list or the dead
 * one. resize and collect then unmake the dead. One mutex guards the lists and the images'
 * counters, and the backend is called outside it.
 */
#include "image_pool.hpp"

#include <algorithm>

namespace video {

ImagePool::Ref& ImagePool::Ref::operator=(Ref&& other) noexcept {
    if (this != &other) {
        // The image held so far goes back first; otherwise it would stay marked as held and never
        // be lent again.
        reset();
        pool_ = other.pool_;
        image_ = other.image_;
        other.pool_ = nullptr;
        other.image_ = nullptr;
    }
    return *this;
}

void ImagePool::Ref::reset() {
    if (image_ != nullptr) pool_->give_back(image_);
    pool_ = nullptr;
    image_ = nullptr;
}

void ImagePool::resize(Size size) {
    unsigned generation = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Generation 0 means nothing was made since the start or the last close, so even an equal
        // size must go on.
        if (generation_ != 0 && size == size_) return;
        generation = ++generation_;
        size_ = size;
        // Only free images retire here. Those held or being put stay in images_ and reach dead_
        // through settle, as their generation no longer matches.
        dead_.insert(dead_.end(), free_.begin(), free_.end());
        free_.clear();
    }
    std::vector<std::unique_ptr<Image>> made = backend_.make(size, count_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::unique_ptr<Image>& image : made) {
            image->generation = generation;
            free_.push_back(image.get());
            images_.push_back(std::move(image));
        }
    }
    freed_.notify_all();
    unmake_dead();
}

Size ImagePool::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return size_;
}

ImagePool::Ref ImagePool::take_now() {
    unsigned generation = 0;
    Size size;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!free_.empty()) {
            Image* image = free_.back();
            free_.pop_back();
            image->held = true;
            return Ref(this, image);
        }
        generation = generation_;
        size = size_;
    }
    // No resize has happened yet, so there is no size to make an image for.
    if (generation == 0) return {};
    std::vector<std::unique_ptr<Image>> made = backend_.make(size, 1);
    if (made.empty()) return {};
    std::lock_guard<std::mutex> lock(mutex_);
    Image* image = made.front().get();
    image->generation = generation;
    // The new image is lent directly and never enters free_, so a waiting take cannot get it too.
    // Once returned it stays in the pool, which may thus exceed count_.
    image->held = true;
    images_.push_back(std::move(made.front()));
    return Ref(this, image);
}

void ImagePool::started(Image* image) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++image->busy;
}

void ImagePool::completed(Image* image) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (image->busy == 0) return;  // not ours to count (a put from before a close)
        // With two puts in flight busy goes 2, 1, 0, and only the last can settle the image; if it
        // is still held, give_back does so later.
        if (--image->busy == 0 && !image->held) settle(image);
    }
    freed_.notify_all();
}

void ImagePool::collect() {
    unmake_dead();
}

void ImagePool::close() {
    std::vector<std::unique_ptr<Image>> all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        all.swap(images_);
        free_.clear();
        dead_.clear();
        generation_ = 0;
        size_ = {};
    }
    // `all` keeps the Image objects alive until the function returns, so a put completing
    // meanwhile still finds valid memory.
    for (std::unique_ptr<Image>& image : all) backend_.unmake(*image);
    // Puts that finished while the images were unmade found them gone or counted them dead.
    std::lock_guard<std::mutex> lock(mutex_);
    free_.clear();
    dead_.clear();
}

ImagePool::Ref ImagePool::take() {
    std::unique_lock<std::mutex> lock(mutex_);
    // A stop wins even when an image is free.
    freed_.wait(lock, [&] { return stopping_ || !free_.empty(); });
    if (stopping_) return {};
    Image* image = free_.back();
    free_.pop_back();
    image->held = true;
    return Ref(this, image);
}

void ImagePool::request_stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    freed_.notify_all();
}

void ImagePool::resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
}

std::size_t ImagePool::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return images_.size();
}

void ImagePool::give_back(Image* image) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        image->held = false;
        // With a put still in flight the image is left to completed, so it enters a list just
        // once.
        if (image->busy == 0) settle(image);
    }
    freed_.notify_all();
}

void ImagePool::settle(Image* image) {
    if (image->generation == generation_) {
        free_.push_back(image);
    } else {
        dead_.push_back(image);
    }
}

void ImagePool::unmake_dead() {
    std::vector<std::unique_ptr<Image>> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (dead_.empty()) return;
        for (Image* image : dead_) {
            const auto at =
                std::find_if(images_.begin(), images_.end(),
                             [&](const std::unique_ptr<Image>& i) { return i.get() == image; });
            if (at == images_.end()) continue;
            gone.push_back(std::move(*at));
            images_.erase(at);
        }
        dead_.clear();
    }
    // The images have already left images_, so the backend can work without the lock while other
    // threads take and return images.
    for (std::unique_ptr<Image>& image : gone) backend_.unmake(*image);
}

}  // namespace video
