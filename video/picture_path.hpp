// The way a player's pictures take to the screen, owned by one object: the X images they are in
// (x_images.hpp), the pool that lends them (image_pool.hpp), and the link to the label's Tk
// image (frame_image.hpp), whose display procedure asks this to draw. The arrows go one way: the
// pool makes its images through the X images, the Tk image knows this only as what paints it
// (FramePainter) and this knows the Tk image by its name; the X server's completions come back
// through the one table, keyed by display, that this class keeps. Tk thread only, but for the pool,
// which the decoding thread takes images from. Failures follow errors.hpp.
#pragma once

#include <tcl.h>
#include <tk.h>

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XShm.h>

#include <optional>
#include <string>

#include "frame_image.hpp"
#include "geometry.hpp"
#include "image_pool.hpp"
#include "pixels.hpp"
#include "schedule.hpp"
#include "x_images.hpp"

namespace video {

class PicturePath final : public FramePainter {
  public:
    // The pictures of `window`, shown in `image` (the label's), `count` images a generation.
    PicturePath(Tcl_Interp* interp, Tk_Window window, FrameImage& image, int count);
    PicturePath(const PicturePath&) = delete;
    PicturePath& operator=(const PicturePath&) = delete;
    ~PicturePath();

    ImagePool& pool() { return pool_; }
    const PixelLayout& layout() const { return x_images_.layout(); }
    Presentation presentation() const { return x_images_.presentation(); }

    // Whether the label's image is there to show pictures (Tk deletes it with `image delete`).
    bool showing() const { return model_ != nullptr; }
    // Shows `image` of `size` (null: nothing) from now on. Only while showing(). A picture of
    // the size before, where the label alone shows the image and nothing of the label's is
    // drawn over it, is put at once where the label last drew it; else Tk redraws where the
    // image is shown, at idle time (a label redraws itself whole, in a pixmap that it copies to
    // its window). When the image's first put is done, its `ticket` in `log` is told.
    void show(ImagePool::Image* image, Size size, TimingLog* log = nullptr, unsigned ticket = 0);
    // Everything goes: the Tk image shows nothing and forgets this, every X image is unmade
    // (the caller holds none any more) and the server has let go of them when this returns.
    void close();

    // -- for the Tk image --

    bool through_photo() const override { return presentation() == Presentation::photo; }
    // The photo the pictures go through where they are RGBA; empty when Tk could not make one.
    const std::string& photo() const override { return photo_; }
    void draw(Display* display, Drawable drawable, GC gc, Tk_Window window, int x, int y, int width,
              int height, int to_x, int to_y) override;
    void undrawn(Tk_Window window) override;
    void image_deleted() override;

  private:
    // Where the label last drew the image: in its pixmap, which is its window's size and copied
    // to it whole, so at the same place in the window.
    struct Placed {
        GC gc = nullptr;  // the image's, for the label's window
        int x = 0, y = 0, width = 0, height = 0, to_x = 0, to_y = 0;
        Size size;  // of the picture then
    };
    // Whether the label draws something over its image: text in the middle of it, or the
    // stipple of a disabled label.
    bool covered() const;
    // Whether the area of the label's window lies inside its border, which it draws over an
    // image larger than its inside.
    bool inside(int x, int y, int width, int height) const;
    // Puts the shown image where the label last drew it; false when it must be redrawn by Tk
    // instead.
    bool put_in_place();
    void put(Drawable drawable, GC gc, int x, int y, int width, int height, int to_x, int to_y);
    struct Table;
    static Bool on_wire(Display* display, XEvent* event, xEvent* wire);
    void completed(ShmSeg segment);
    // The label's image shows nothing and forgets this.
    void let_go_of_image();
    void show_in_photo();
    void drop_photo();

    Tcl_Interp* const interp_;
    const Tk_Window label_;
    // First: the pool unmakes its images through it.
    XImages x_images_;
    ImagePool pool_;
    const std::string image_name_;  // the label's image, to let go of it
    Tk_ImageMaster model_;          // its Tk side; null once deleted
    ImagePool::Image* shown_ = nullptr;
    TimingLog* log_ = nullptr;  // told of the shown image's first put
    unsigned ticket_ = 0;
    TimingLog* done_log_ = nullptr;  // told when the server has read that put's image
    ImagePool::Image* reading_ = nullptr;
    unsigned reading_ticket_ = 0;
    Size size_;
    std::string photo_;  // the photo's name, made on first use
    std::optional<Placed> placed_;
};

}  // namespace video
