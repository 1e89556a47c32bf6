#include "frame_image.hpp"

#include <cstring>

namespace video {

namespace {

Tk_ImageType frame_type;
thread_local bool registered = false;

}  // namespace

// One use of the image in a window: a GC of that window's depth to put with.
struct FrameImage::Instance {
    FrameImage* image;
    Tk_Window window;
    GC gc;
};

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
    if (data == nullptr || type == nullptr || std::strcmp(type->name, kType) != 0) return nullptr;
    return static_cast<FrameImage*>(data);
}

int FrameImage::create(Tcl_Interp* interp, const char*, int objc, Tcl_Obj* const objv[],
                       const Tk_ImageType*, Tk_ImageMaster model, ClientData* data) {
    if (objc > 0) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("unknown option \"%s\"", Tcl_GetString(objv[0])));
        return TCL_ERROR;
    }
    *data = new FrameImage(model);
    Tk_ImageChanged(model, 0, 0, 0, 0, 0, 0);
    return TCL_OK;
}

ClientData FrameImage::get(Tk_Window window, ClientData data) {
    XGCValues values;
    values.graphics_exposures = False;
    auto* instance = new Instance{static_cast<FrameImage*>(data), window,
                                  Tk_GetGC(window, GCGraphicsExposures, &values)};
    return instance;
}

void FrameImage::display(ClientData data, Display* display, Drawable drawable, int x, int y,
                         int width, int height, int to_x, int to_y) {
    const auto* instance = static_cast<Instance*>(data);
    const FrameImage& image = *instance->image;
    XImages* images = image.images_;
    if (images == nullptr || image.image_ == nullptr || width <= 0 || height <= 0) return;
    // Another screen or visual (the image shown elsewhere) cannot take these pixels.
    if (display != images->display() || Tk_Depth(instance->window) != images->depth() ||
        Tk_Visual(instance->window) != images->visual())
        return;
    images->put(*image.image_, drawable, instance->gc, x, y, to_x, to_y,
                static_cast<unsigned>(width), static_cast<unsigned>(height));
}

void FrameImage::release(ClientData data, Display* display) {
    auto* instance = static_cast<Instance*>(data);
    Tk_FreeGC(display, instance->gc);
    delete instance;
}

void FrameImage::remove(ClientData data) {
    auto* image = static_cast<FrameImage*>(data);
    if (image->owner_ != nullptr) image->owner_->image_deleted();
    delete image;
}

void FrameImage::attach(Owner* owner, XImages* images) {
    owner_ = owner;
    images_ = images;
}

void FrameImage::detach() {
    owner_ = nullptr;
    images_ = nullptr;
    show(nullptr, {});
}

void FrameImage::show(ImagePool::Image* image, Size size) {
    image_ = image;
    size_ = image != nullptr ? size : Size{};
    Tk_ImageChanged(model_, 0, 0, size_.width, size_.height, size_.width, size_.height);
}

}  // namespace video
