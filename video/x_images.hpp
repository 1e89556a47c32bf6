// The images of a player's pictures, in the X server's own format for the player's window: in
// memory shared with the server (MIT-SHM) where it has the extension and can attach our
// segments, else in memory of our own sent through the socket by a plain put. On a visual whose
// pixels we do not write (a colormap's indices, grey, 8-bit true colour) they are packed RGBA
// in memory of our own, which a Tk photo converts for the screen. They know nothing of the pool
// that lends them (picture_path.hpp ties the two). Tk's display is
// single-threaded Xlib, so everything here runs on the Tk thread; the decoding thread only writes
// into the pixels of an image lent to it by the pool.
#pragma once

#include <tcl.h>
#include <tk.h>

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <map>

#include "image_pool.hpp"
#include "pixels.hpp"

namespace video {

// How the pictures reach the screen.
enum class Presentation { shared, plain, photo };

class XImages final : public ImagePool::Backend {
  public:
    // Images for windows of `visual` and `depth` on `display`.
    XImages(Display* display, Visual* visual, int depth);
    XImages(const XImages&) = delete;
    XImages& operator=(const XImages&) = delete;
    ~XImages() = default;

    const PixelLayout& layout() const { return layout_; }
    // Where new images go: shared memory (until the server refuses it), memory of our own for
    // a plain put, or RGBA for a photo (never put by us).
    Presentation presentation() const {
        return photo_ ? Presentation::photo : shared_ ? Presentation::shared : Presentation::plain;
    }
    Display* display() const { return display_; }
    Visual* visual() const { return visual_; }
    int depth() const { return depth_; }

    // The event type of a finished put from shared memory, 0 without the extension.
    int completion_type() const { return completion_; }
    // The image in the shared-memory `segment`, null for none of ours.
    ImagePool::Image* image_of(ShmSeg segment) const;
    // Whether the server reads `image` after a put, until it says it is done.
    bool read_later(const ImagePool::Image& image) const;
    // Puts the `width` by `height` area of `image` at (`x`, `y`) in it at (`to_x`, `to_y`) in
    // `drawable`, whose depth is this one.
    void put(ImagePool::Image& image, Drawable drawable, GC gc, int x, int y, int to_x, int to_y,
             unsigned width, unsigned height);
    // Waits until the server has carried out every request sent so far.
    void sync();

    // ImagePool::Backend.
    std::vector<std::unique_ptr<ImagePool::Image>> make(Size size, int count) override;
    void unmake(ImagePool::Image& image) override;

  private:
    struct Record;
    Record* make_shared(Size size);
    Record* make_plain(Size size);
    Record* make_rgba(Size size);
    void drop(Record* record);
    static int on_error(ClientData data, XErrorEvent* error);

    Display* const display_;
    Visual* const visual_;
    const int depth_;
    PixelLayout layout_;
    bool photo_ = false;
    bool shared_ = false;
    int request_code_ = 0;  // of the extension
    int completion_ = 0;    // the event type of a completed put
    std::map<ShmSeg, ImagePool::Image*> segments_;
};

}  // namespace video
