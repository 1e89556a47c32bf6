/*
 * Registers an image type with Tk and answers Tk's callbacks for it. Registration has to come
 * first on each thread; Tk then makes one model per image and one instance per use in a window,
 * and asks that instance to draw. Drawing passes to the attached painter, or to a photo that the
 * painter names and `fill_photo` can fill. Painter and use count belong to the model, so all its
 * instances share them.
 */
#include "frame_image.hpp"

#include <cstring>

namespace video {

namespace {

Tk_ImageType frame_type;
// Per thread, as Tk's list of types is: each interpreter thread registers once for itself.
thread_local bool registered = false;

}  // namespace

// One use of the image in a window: a GC of that window's depth to put with, and the photo's own
// use in that window once pictures go through it.
struct FrameImage::Instance {
    // Not owned: Tk frees the instances before it deletes the model, so this pointer holds until
    // `release`.
    FrameImage* image;
    Tk_Window window;
    GC gc;
    Tk_Image photo = nullptr;
    // The name `photo` was got under, kept so that `display` notices when the painter names
    // another.
    std::string photo_name;
};

namespace {

// The photo tells its users when it changed; we tell ours, for the same area, in `show`.
void photo_changed(ClientData, int, int, int, int, int, int) {}

}  // namespace

void FrameImage::register_type() {
    if (registered) return;
    frame_type.name = const_cast<char*>(kType);
    frame_type.createProc = &FrameImage::create;
    frame_type.getProc = &FrameImage::get;
    frame_type.displayProc = &FrameImage::display;
    frame_type.freeProc = &FrameImage::release;
    frame_type.deleteProc = &FrameImage::remove;
    // Image types are kept per thread by Tk; the structure is only read.
    Tk_CreateImageType(&frame_type);
    registered = true;
}

FrameImage* FrameImage::find(Tcl_Interp* interp, const char* name) {
    const Tk_ImageType* type = nullptr;
    ClientData data = Tk_GetImageModelData(interp, name, &type);
    // The type is compared before the cast: the name of a photo, say, gives null, not a pointer to
    // the wrong class.
    if (data == nullptr || type == nullptr || std::strcmp(type->name, kType) != 0) return nullptr;
    return static_cast<FrameImage*>(data);
}

int FrameImage::create(Tcl_Interp* interp, const char* name, int objc, Tcl_Obj* const objv[],
                       const Tk_ImageType*, Tk_ImageMaster model, ClientData* data) {
    // The type takes no options, so the first one given fails the creation before anything is
    // allocated.
    if (objc > 0) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("unknown option \"%s\"", Tcl_GetString(objv[0])));
        return TCL_ERROR;
    }
    *data = new FrameImage(name, model);
    // The image starts 0 by 0 and takes no room until a size is told.
    Tk_ImageChanged(model, 0, 0, 0, 0, 0, 0);
    return TCL_OK;
}

ClientData FrameImage::get(Tk_Window window, ClientData data) {
    XGCValues values;
    // Copies with this GC then send no GraphicsExpose or NoExpose events for each picture.
    values.graphics_exposures = False;
    ++static_cast<FrameImage*>(data)->uses_;
    auto* instance = new Instance{static_cast<FrameImage*>(data),
                                  window,
                                  Tk_GetGC(window, GCGraphicsExposures, &values),
                                  nullptr,
                                  {}};
    return instance;
}

void FrameImage::display(ClientData data, Display* display, Drawable drawable, int x, int y,
                         int width, int height, int to_x, int to_y) {
    auto* instance = static_cast<Instance*>(data);
    FramePainter* painter = instance->image->painter_;
    // Without a painter (not yet attached, or detached) the area is left as it is.
    if (painter == nullptr || width <= 0 || height <= 0) return;
    if (!painter->through_photo()) {
        painter->draw(display, drawable, instance->gc, instance->window, x, y, width, height, to_x,
                      to_y);
        return;
    }
    // Tk converts the photo for this window's visual and colormap, whatever they are.
    if (instance->photo == nullptr || instance->photo_name != painter->photo()) {
        if (instance->photo != nullptr) Tk_FreeImage(instance->photo);
        instance->photo = nullptr;
        instance->photo_name = painter->photo();
        if (!instance->photo_name.empty())
            instance->photo = Tk_GetImage(Tk_Interp(instance->window), instance->window,
                                          instance->photo_name.c_str(), &photo_changed, nullptr);
    }
    if (instance->photo != nullptr)
        Tk_RedrawImage(instance->photo, x, y, width, height, drawable, to_x, to_y);
}

void FrameImage::release(ClientData data, Display* display) {
    auto* instance = static_cast<Instance*>(data);
    // Counted down before the painter hears of it, so `uses()` already leaves this window out
    // during `undrawn`.
    --instance->image->uses_;
    if (instance->image->painter_ != nullptr) instance->image->painter_->undrawn(instance->window);
    if (instance->photo != nullptr) Tk_FreeImage(instance->photo);
    Tk_FreeGC(display, instance->gc);
    delete instance;
}

void FrameImage::remove(ClientData data) {
    auto* image = static_cast<FrameImage*>(data);
    // The painter is told while the image still exists, since its pointer dangles after the
    // delete.
    if (image->painter_ != nullptr) image->painter_->image_deleted();
    delete image;
}

void FrameImage::detach() {
    // Cleared first, so that a redraw caused by the size change finds nothing to draw; the
    // instances stay until Tk releases them.
    painter_ = nullptr;
    Tk_ImageChanged(model_, 0, 0, 0, 0, 0, 0);
}

bool fill_photo(Tcl_Interp* interp, Tk_PhotoHandle photo, const std::uint8_t* pixels, int pitch,
                Size size) {
    // Called from Tk's event handlers inside other commands: their result stays.
    Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_OK);
    int width = 0, height = 0;
    Tk_PhotoGetSize(photo, &width, &height);
    bool done = width == size.width && height == size.height;
    // Putting a block can enlarge a photo but not shrink it, so a 640 by 360 photo must be resized
    // before it takes 320 by 180; pictures of an unchanged size skip this.
    if (!done) done = Tk_PhotoSetSize(interp, photo, size.width, size.height) == TCL_OK;
    if (done) {
        Tk_PhotoImageBlock block;
        block.pixelPtr = const_cast<std::uint8_t*>(pixels);  // only read
        block.width = size.width;
        block.height = size.height;
        block.pitch = pitch;
        block.pixelSize = 4;
        block.offset[0] = 0;
        block.offset[1] = 1;
        block.offset[2] = 2;
        block.offset[3] = 4;  // past the pixel: opaque
        // SET replaces the old pixels instead of blending over them.
        done = Tk_PhotoPutBlock(interp, photo, &block, 0, 0, size.width, size.height,
                                TK_PHOTO_COMPOSITE_SET) == TCL_OK;
    }
    // Any error text from Tk is dropped here; the returned bool alone tells of the failure.
    Tcl_RestoreInterpState(interp, state);
    return done;
}

}  // namespace video
