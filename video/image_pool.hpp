// The pictures' memory: images of one size at a time (a generation), made by the thread that
// talks to the display (the Tk thread) for the display size of the moment and lent to the
// decoding thread, which scales into them, and to the Tk thread, which shows them. An image is
// free again once nobody holds it and no put of it is in flight: the X server reads shared
// memory after the put was sent, until it says it is done. A new size starts a new generation;
// the images of the old one go as they come free. Plain C++: what an image is made of is the
// backend's (X shared memory, or memory of our own for a plain put).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "geometry.hpp"

namespace video {

class ImagePool {
  public:
    struct Image {
        Size size;
        std::uint8_t* pixels = nullptr;
        int bytes = 0;           // a pixel
        int pitch = 0;           // bytes a row
        void* handle = nullptr;  // the backend's
        // The pool's, under its lock.
        unsigned generation = 0;
        bool held = false;
        int busy = 0;  // puts in flight
    };

    // Makes and unmakes images; called on the thread that owns the pool (never under its lock).
    class Backend {
      public:
        // Up to `count` images of `size`, with pixels, bytes, pitch and handle set; fewer when
        // memory runs out.
        virtual std::vector<std::unique_ptr<Image>> make(Size size, int count) = 0;
        // Called for every image made, once none of its puts is in flight.
        virtual void unmake(Image& image) = 0;

      protected:
        ~Backend() = default;
    };

    // An image lent out: given back when the holder lets go of it, on any thread.
    class Ref {
      public:
        Ref() = default;
        Ref(Ref&& other) noexcept : pool_(other.pool_), image_(other.image_) {
            other.pool_ = nullptr;
            other.image_ = nullptr;
        }
        Ref& operator=(Ref&& other) noexcept;
        Ref(const Ref&) = delete;
        Ref& operator=(const Ref&) = delete;
        ~Ref() { reset(); }
        void reset();
        explicit operator bool() const { return image_ != nullptr; }
        Image* get() const { return image_; }
        Image* operator->() const { return image_; }
        Image& operator*() const { return *image_; }

      private:
        friend class ImagePool;
        Ref(ImagePool* pool, Image* image) : pool_(pool), image_(image) {}
        ImagePool* pool_ = nullptr;
        Image* image_ = nullptr;
    };

    // `count` images in each generation to begin with.
    ImagePool(Backend& backend, int count) : backend_(backend), count_(count < 1 ? 1 : count) {}
    ImagePool(const ImagePool&) = delete;
    ImagePool& operator=(const ImagePool&) = delete;
    ~ImagePool() { close(); }

    // -- the owning thread --

    // Images of `size` from now on: a new generation unless it is that size already.
    void resize(Size size);
    Size size() const;
    // A free image of the current generation, one more made when none is free; empty when none
    // can be made.
    Ref take_now();
    // A put of `image` was sent / is done. `completed` never calls the backend: it may be called
    // while the backend's own library is busy.
    void started(Image* image);
    void completed(Image* image);
    // Unmakes the images of old generations that came free meanwhile.
    void collect();
    // Unmakes every image, held or not: the caller made sure that none is used any more.
    void close();

    // -- any thread --

    // A free image of the current generation, waiting for one; empty when asked to stop.
    Ref take();
    // Makes a waiting or later `take` return empty, until `resume`.
    void request_stop();
    void resume();

    // How many images there are, of every generation.
    std::size_t count() const;

  private:
    void give_back(Image* image);
    // Under the lock: an image that nobody holds and no put uses goes back or is retired.
    void settle(Image* image);
    void unmake_dead();

    Backend& backend_;
    const int count_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Image>> images_;  // every image made, until unmade
    std::vector<Image*> free_;                    // of the current generation
    std::vector<Image*> dead_;                    // of old generations, free: to unmake
    unsigned generation_ = 0;
    Size size_;
    bool stopping_ = false;
};

}  // namespace video
