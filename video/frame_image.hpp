// The Tk image type "videoframe": an image whose picture is the one a player shows, put on
// screen by the type's display procedure straight from the X image the picture is in. A label
// shows it as its `image` like any other: it draws the image into its own pixmap (the drawable
// that the display procedure gets) and copies that to its window. Where the pictures are RGBA for
// a photo (a visual we do not write), the image keeps a photo of its own, fills it with each
// picture and has Tk draw that instead. Tk thread only.
#pragma once

#include <tcl.h>
#include <tk.h>

#include <cstdint>
#include <string>

#include "geometry.hpp"
#include "image_pool.hpp"
#include "x_images.hpp"

namespace video {

// Sets the photo `photo` to `size` and fills it with the RGB of `pixels` (4 bytes a pixel, the
// last unused; `pitch` bytes a row), opaque; false when Tk refused (no memory for it).
[[nodiscard]] bool fill_photo(Tcl_Interp* interp, Tk_PhotoHandle photo, const std::uint8_t* pixels,
                              int pitch, Size size);

class FrameImage {
  public:
    // Who fills the image: told when Tk deletes it (`image delete`, or its Python object gone).
    class Owner {
      public:
        virtual void image_deleted() = 0;

      protected:
        ~Owner() = default;
    };

    static constexpr const char* kType = "videoframe";
    // Makes the type known to Tk on this thread; again does nothing.
    static void register_type();
    // The image of this type named `name` in `interp`, or null.
    static FrameImage* find(Tcl_Interp* interp, const char* name);

    // `owner` fills the image with pictures of `images`.
    void attach(Owner* owner, XImages* images);
    // The owner goes: no picture from now on, and the image is 0 by 0.
    void detach();
    // Shows `image` (null: nothing) of `size` from now on; Tk redraws where it is shown.
    void show(ImagePool::Image* image, Size size);

  private:
    struct Instance;
    FrameImage(Tcl_Interp* interp, Tk_ImageMaster model) : interp_(interp), model_(model) {}
    // The photo, made on first use; empty when Tk could not make one.
    std::string photo();
    void drop_photo();
    void show_in_photo();

    static int create(Tcl_Interp* interp, const char* name, int objc, Tcl_Obj* const objv[],
                      const Tk_ImageType* type, Tk_ImageMaster model, ClientData* data);
    static ClientData get(Tk_Window window, ClientData data);
    static void display(ClientData data, Display* display, Drawable drawable, int x, int y,
                        int width, int height, int to_x, int to_y);
    static void release(ClientData data, Display* display);
    static void remove(ClientData data);

    Tcl_Interp* const interp_;
    Tk_ImageMaster const model_;
    std::string photo_;  // the photo's name
    Owner* owner_ = nullptr;
    XImages* images_ = nullptr;
    ImagePool::Image* image_ = nullptr;
    Size size_;
};

}  // namespace video
