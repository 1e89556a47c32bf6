#include "picture_path.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "frame_image.hpp"
#include "tcl_eval.hpp"
// Last: it defines min and max as macros.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace video {

// Tk reads the X events of its displays and drops those of extensions unseen, a finished put's
// among them: the completion is taken as Xlib reads it from the server, by a converter of our own
// in front of the extension's. It runs inside whatever Xlib call reads (on the Tk thread, the
// only one that talks to the display), so it makes no X call; it only frees the image. Xlib
// gives a converter no data of its own: this table, keyed by display, finds the paths. Each
// display is read on its own Tk thread, and a process may have more than one.
struct PicturePath::Table {
    using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);
    struct Entry {
        WireToEvent extension = nullptr;  // libXext's converter
        int type = 0;                     // of a completion
        std::vector<PicturePath*> paths;  // those that put from shared memory on it
    };
    std::mutex mutex;
    std::map<Display*, Entry> displays;

    static Table& get() {
        static Table table;
        return table;
    }
};

PicturePath::PicturePath(Tcl_Interp* interp, Tk_Window window, FrameImage& image, int count)
    : interp_(interp),
      label_(window),
      x_images_(Tk_Display(window), Tk_Visual(window), Tk_Depth(window)),
      pool_(x_images_, count),
      image_name_(image.name()),
      model_(image.model()) {
    image.attach(this);
    if (x_images_.presentation() != Presentation::shared) return;
    Display* const display = Tk_Display(window);
    // Once per display, for good: a put may finish after every player is gone. The extension
    // set its converter up when it was first asked about on this display (a display opened
    // again at the same address gets a fresh one, replacing ours).
    const int type = x_images_.completion_type();
    const Table::WireToEvent current = XESetWireToEvent(display, type, &PicturePath::on_wire);
    Table& table = Table::get();
    std::lock_guard<std::mutex> lock(table.mutex);
    Table::Entry& entry = table.displays[display];
    if (current != &PicturePath::on_wire) entry = {current, type, {}};
    entry.paths.push_back(this);
}

PicturePath::~PicturePath() {
    // Closed normally, with the window; else the image must not keep a path that is gone.
    let_go_of_image();
    Table& table = Table::get();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.displays.find(x_images_.display());
    if (found == table.displays.end()) return;
    std::vector<PicturePath*>& paths = found->second.paths;
    paths.erase(std::remove(paths.begin(), paths.end(), this), paths.end());
}

Bool PicturePath::on_wire(Display* display, XEvent* event, xEvent* wire) {
    Table& table = Table::get();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.displays.find(display);
    if (found == table.displays.end()) return False;
    const Table::Entry& entry = found->second;
    if (!entry.extension(display, event, wire)) return False;
    if (event->type != entry.type) return True;
    const auto* done = reinterpret_cast<const XShmCompletionEvent*>(event);
    for (PicturePath* path : entry.paths) path->completed(done->shmseg);
    return False;  // nobody else waits for it
}

void PicturePath::completed(ShmSeg segment) {
    ImagePool::Image* image = x_images_.image_of(segment);
    if (image == nullptr) return;
    if (image == reading_ && done_log_ != nullptr) {
        done_log_->done(reading_ticket_, monotonic_seconds());
        done_log_ = nullptr;
    }
    pool_.completed(image);
}

void PicturePath::show(ImagePool::Image* image, Size size, TimingLog* log, unsigned ticket) {
    if (model_ == nullptr) return;
    shown_ = image;
    log_ = log;
    ticket_ = ticket;
    size_ = image != nullptr ? size : Size{};
    if (x_images_.presentation() == Presentation::photo) show_in_photo();
    if (put_in_place()) return;
    placed_.reset();  // until Tk has drawn it again
    Tk_ImageChanged(model_, 0, 0, size_.width, size_.height, size_.width, size_.height);
}

bool PicturePath::put_in_place() {
    if (shown_ == nullptr || !placed_ || placed_->size != size_ || !Tk_IsMapped(label_))
        return false;
    // Shown in another window too, which Tk alone knows how to redraw.
    const FrameImage* image = FrameImage::find(interp_, image_name_.c_str());
    if (image == nullptr || image->uses() != 1) return false;
    put(Tk_WindowId(label_), placed_->gc, placed_->x, placed_->y, placed_->width, placed_->height,
        placed_->to_x, placed_->to_y);
    // Sent now: Tk flushes only once its queue of events is empty.
    XFlush(x_images_.display());
    return true;
}

bool PicturePath::inside(int x, int y, int width, int height) const {
    return x >= Tk_InternalBorderLeft(label_) && y >= Tk_InternalBorderTop(label_) &&
           x + width <= Tk_Width(label_) - Tk_InternalBorderRight(label_) &&
           y + height <= Tk_Height(label_) - Tk_InternalBorderBottom(label_);
}

void PicturePath::close() {
    shown_ = nullptr;
    size_ = {};
    let_go_of_image();
    drop_photo();
    // Every image is back: the segments are detached, and gone once the server has let go.
    pool_.close();
    x_images_.sync();
}

void PicturePath::let_go_of_image() {
    if (model_ == nullptr) return;
    model_ = nullptr;
    if (Tcl_InterpDeleted(interp_)) return;  // it took its images with it
    if (FrameImage* image = FrameImage::find(interp_, image_name_.c_str())) image->detach();
}

void PicturePath::draw(Display* display, Drawable drawable, GC gc, Tk_Window window, int x, int y,
                       int width, int height, int to_x, int to_y) {
    if (window == label_) placed_.reset();
    if (shown_ == nullptr) return;
    // Another screen or visual (the image shown elsewhere) cannot take these pixels.
    if (display != x_images_.display() || Tk_Depth(window) != x_images_.depth() ||
        Tk_Visual(window) != x_images_.visual())
        return;
    if (window == label_ && inside(to_x, to_y, width, height) && !covered())
        placed_ = Placed{gc, x, y, width, height, to_x, to_y, size_};
    put(drawable, gc, x, y, width, height, to_x, to_y);
}

void PicturePath::put(Drawable drawable, GC gc, int x, int y, int width, int height, int to_x,
                      int to_y) {
    // The server reads shared memory after the put was sent: the image stays busy until it
    // says it is done.
    if (x_images_.read_later(*shown_)) pool_.started(shown_);
    x_images_.put(*shown_, drawable, gc, x, y, to_x, to_y, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    if (log_ != nullptr) {
        log_->put(ticket_, monotonic_seconds());
        if (x_images_.read_later(*shown_)) {
            done_log_ = log_;
            reading_ = shown_;
            reading_ticket_ = ticket_;
        }
        log_ = nullptr;
    }
}

void PicturePath::undrawn(Tk_Window window) {
    if (window == label_) placed_.reset();
}

bool PicturePath::covered() const {
    // Asked only as Tk redraws the label, which it does after each change of these.
    const char* const label = Tk_PathName(label_);
    const auto option = [&](const char* name) {
        return eval_result(interp_, {label, "cget", name});
    };
    const std::optional<std::string> compound = option("-compound");
    const std::optional<std::string> text = option("-text");
    const std::optional<std::string> state = option("-state");
    // Unreadable (not a label after all): Tk draws it.
    if (!compound || !text || !state) return true;
    return (*compound == "center" && !text->empty()) || *state == "disabled";
}

void PicturePath::image_deleted() {
    model_ = nullptr;
    shown_ = nullptr;
    drop_photo();
}

void PicturePath::show_in_photo() {
    if (photo_.empty() || Tk_FindPhoto(interp_, photo_.c_str()) == nullptr) {
        // Called from Tk's event handlers inside other commands: their result stays.
        photo_ = eval_result(interp_, {"image", "create", "photo"}).value_or("");
    }
    Tk_PhotoHandle photo = photo_.empty() ? nullptr : Tk_FindPhoto(interp_, photo_.c_str());
    if (photo == nullptr) return;  // Tk could not make one: nothing is shown
    if (shown_ == nullptr) {
        Tk_PhotoBlank(photo);
        return;
    }
    // Out of memory, the photo keeps the picture before: Tk draws what it has.
    if (!fill_photo(interp_, photo, shown_->pixels, shown_->pitch, size_)) return;
}

void PicturePath::drop_photo() {
    if (photo_.empty()) return;
    // The uses in windows let go of it as they go; a deleted interpreter took it already.
    if (!Tcl_InterpDeleted(interp_)) Tk_DeleteImage(interp_, photo_.c_str());
    photo_.clear();
}

}  // namespace video
