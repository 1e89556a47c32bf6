#include "frame_image.hpp"

#include <cstring>

namespace video {

namespace {

Tk_ImageType frame_type;
thread_local bool registered = false;

}  // namespace

// One use of the image in a window: a GC of that window's depth to put with, and the photo's own
// use in that window once pictures go through it.
struct FrameImage::Instance {
    FrameImage* image;
    Tk_Window window;
    GC gc;
    Tk_Image photo = nullptr;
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
    if (data == nullptr || type == nullptr || std::strcmp(type->name, kType) != 0) return nullptr;
    return static_cast<FrameImage*>(data);
}

int FrameImage::create(Tcl_Interp* interp, const char*, int objc, Tcl_Obj* const objv[],
                       const Tk_ImageType*, Tk_ImageMaster model, ClientData* data) {
    if (objc > 0) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("unknown option \"%s\"", Tcl_GetString(objv[0])));
        return TCL_ERROR;
    }
    *data = new FrameImage(interp, model);
    Tk_ImageChanged(model, 0, 0, 0, 0, 0, 0);
    return TCL_OK;
}

ClientData FrameImage::get(Tk_Window window, ClientData data) {
    XGCValues values;
    values.graphics_exposures = False;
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
    const FrameImage& image = *instance->image;
    XImages* images = image.images_;
    if (images == nullptr || image.image_ == nullptr || width <= 0 || height <= 0) return;
    if (images->presentation() == Presentation::photo) {
        // Tk converts the photo for this window's visual and colormap, whatever they are.
        if (instance->photo == nullptr || instance->photo_name != image.photo_) {
            if (instance->photo != nullptr) Tk_FreeImage(instance->photo);
            instance->photo = nullptr;
            instance->photo_name = image.photo_;
            if (!instance->photo_name.empty())
                instance->photo =
                    Tk_GetImage(image.interp_, instance->window, instance->photo_name.c_str(),
                                &photo_changed, nullptr);
        }
        if (instance->photo != nullptr)
            Tk_RedrawImage(instance->photo, x, y, width, height, drawable, to_x, to_y);
        return;
    }
    // Another screen or visual (the image shown elsewhere) cannot take these pixels.
    if (display != images->display() || Tk_Depth(instance->window) != images->depth() ||
        Tk_Visual(instance->window) != images->visual())
        return;
    images->put(*image.image_, drawable, instance->gc, x, y, to_x, to_y,
                static_cast<unsigned>(width), static_cast<unsigned>(height));
}

void FrameImage::release(ClientData data, Display* display) {
    auto* instance = static_cast<Instance*>(data);
    if (instance->photo != nullptr) Tk_FreeImage(instance->photo);
    Tk_FreeGC(display, instance->gc);
    delete instance;
}

void FrameImage::remove(ClientData data) {
    auto* image = static_cast<FrameImage*>(data);
    if (image->owner_ != nullptr) image->owner_->image_deleted();
    image->drop_photo();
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
    drop_photo();
}

void FrameImage::show(ImagePool::Image* image, Size size) {
    image_ = image;
    size_ = image != nullptr ? size : Size{};
    if (images_ != nullptr && images_->presentation() == Presentation::photo) show_in_photo();
    Tk_ImageChanged(model_, 0, 0, size_.width, size_.height, size_.width, size_.height);
}

std::string FrameImage::photo() {
    if (!photo_.empty() && Tk_FindPhoto(interp_, photo_.c_str()) != nullptr) return photo_;
    photo_.clear();
    // Called from Tk's event handlers inside other commands: their result stays.
    Tcl_InterpState state = Tcl_SaveInterpState(interp_, TCL_OK);
    Tcl_Obj* words[3] = {Tcl_NewStringObj("image", -1), Tcl_NewStringObj("create", -1),
                         Tcl_NewStringObj("photo", -1)};
    for (Tcl_Obj* word : words) Tcl_IncrRefCount(word);
    if (Tcl_EvalObjv(interp_, 3, words, TCL_EVAL_GLOBAL) == TCL_OK)
        photo_ = Tcl_GetStringResult(interp_);
    for (Tcl_Obj* word : words) Tcl_DecrRefCount(word);
    Tcl_RestoreInterpState(interp_, state);
    return photo_;
}

void FrameImage::drop_photo() {
    if (photo_.empty()) return;
    // The uses in windows let go of it as they go; a deleted interpreter took it already.
    if (!Tcl_InterpDeleted(interp_)) Tk_DeleteImage(interp_, photo_.c_str());
    photo_.clear();
}

void FrameImage::show_in_photo() {
    const std::string name = photo();
    Tk_PhotoHandle photo = name.empty() ? nullptr : Tk_FindPhoto(interp_, name.c_str());
    if (photo == nullptr) return;
    if (image_ == nullptr) {
        Tk_PhotoBlank(photo);
        return;
    }
    // Out of memory, the photo keeps the picture before: Tk draws what it has.
    if (!fill_photo(interp_, photo, image_->pixels, image_->pitch, size_)) return;
}

bool fill_photo(Tcl_Interp* interp, Tk_PhotoHandle photo, const std::uint8_t* pixels, int pitch,
                Size size) {
    // Called from Tk's event handlers inside other commands: their result stays.
    Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_OK);
    int width = 0, height = 0;
    Tk_PhotoGetSize(photo, &width, &height);
    bool done = width == size.width && height == size.height;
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
        done = Tk_PhotoPutBlock(interp, photo, &block, 0, 0, size.width, size.height,
                                TK_PHOTO_COMPOSITE_SET) == TCL_OK;
    }
    Tcl_RestoreInterpState(interp, state);
    return done;
}

}  // namespace video
