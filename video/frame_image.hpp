// The Tk image type "videoframe": an image whose picture is the one a player shows, put on
// screen by the type's display procedure straight from the X image the picture is in (the
// player's picture path draws it, picture_path.hpp). A label
// shows it as its `image` like any other: it draws the image into its own pixmap (the drawable
// that the display procedure gets) and copies that to its window; the picture path may put the
// next pictures where the label last drew it (see PicturePath::show). Where the pictures are RGBA
// for a photo (a visual we do not write), the image keeps a photo of its own, fills it with each
// picture and has Tk draw that instead. Tk thread only.
#pragma once

#include <tcl.h>
#include <tk.h>

#include <cstdint>
#include <string>

#include "geometry.hpp"

namespace video {

// Sets the photo `photo` to `size` and fills it with the RGB of `pixels` (4 bytes a pixel, the
// last unused; `pitch` bytes a row), opaque; false when Tk refused (no memory for it).
[[nodiscard]] bool fill_photo(Tcl_Interp* interp, Tk_PhotoHandle photo, const std::uint8_t* pixels,
                              int pitch, Size size);

// What draws a frame image: the picture path of the player that shows it (picture_path.hpp).
// The image calls it and knows nothing more of it.
class FramePainter {
  public:
    // The pictures are RGBA in a photo (photo() names it), which Tk draws, instead of drawn here.
    virtual bool through_photo() const = 0;
    virtual const std::string& photo() const = 0;
    // Puts the area of the picture shown into `drawable` of `window` on `display`.
    virtual void draw(Display* display, Drawable drawable, GC gc, Tk_Window window, int x, int y,
                      int width, int height, int to_x, int to_y) = 0;
    // `window` shows the image no more (it took another, or is gone).
    virtual void undrawn(Tk_Window window) = 0;
    // Tk deletes the image: nothing is shown from now on.
    virtual void image_deleted() = 0;

  protected:
    ~FramePainter() = default;
};

class FrameImage {
  public:
    static constexpr const char* kType = "videoframe";
    // Makes the type known to Tk on this thread; again does nothing.
    static void register_type();
    // The image of this type named `name` in `interp`, or null.
    static FrameImage* find(Tcl_Interp* interp, const char* name);

    const std::string& name() const { return name_; }
    Tk_ImageMaster model() const { return model_; }
    // `painter` draws the image from now on, and is told when Tk deletes it (`image delete`, or
    // its Python object gone).
    void attach(FramePainter* painter) { painter_ = painter; }
    // Nothing draws it any more: it is 0 by 0.
    void detach();
    // The windows that show it (Tk's instances of it).
    int uses() const { return uses_; }

  private:
    struct Instance;
    FrameImage(const char* name, Tk_ImageMaster model) : name_(name), model_(model) {}

    static int create(Tcl_Interp* interp, const char* name, int objc, Tcl_Obj* const objv[],
                      const Tk_ImageType* type, Tk_ImageMaster model, ClientData* data);
    static ClientData get(Tk_Window window, ClientData data);
    static void display(ClientData data, Display* display, Drawable drawable, int x, int y,
                        int width, int height, int to_x, int to_y);
    static void release(ClientData data, Display* display);
    static void remove(ClientData data);

    const std::string name_;
    Tk_ImageMaster const model_;
    FramePainter* painter_ = nullptr;
    int uses_ = 0;
};

}  // namespace video
