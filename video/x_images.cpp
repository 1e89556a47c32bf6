/*
 * Builds, draws and releases batches of pixel buffers for a pool. The constructor settles on a
 * pixel layout and, from it, on the kind of buffer; `make` allocates a `Record` for each picture
 * and hands it out as the `handle` of a pool image. `put` and `read_later` go through that handle,
 * and `unmake` ends in `drop`, which undoes whichever kind of allocation it finds. `segments_`
 * ties a shared segment's id back to its image for as long as the image exists.
 */
#include "x_images.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include <X11/Xutil.h>
#include <X11/extensions/shm.h>

namespace video {

// The kind is read from the fields: a null `image` means RGBA, otherwise `shared` tells a segment
// from malloc'ed pixels. Records stay at one heap address because Xlib's shared image keeps a
// pointer to `segment`.
struct XImages::Record {
    XImage* image = nullptr;       // none for a photo's pixels
    std::uint8_t* rgba = nullptr;  // a photo's pixels
    XShmSegmentInfo segment{};
    bool shared = false;
};

namespace {

// The minor request code of ShmAttach (the protocol header needs the server's types).
constexpr int kShmAttach = 1;

VisualFormat format_of(Display* display, Visual* visual, int depth) {
    VisualFormat format;
    // A DirectColor value indexes a colormap per channel: not ours to fill.
    format.true_colour = visual->c_class == TrueColor;
    format.red_mask = static_cast<std::uint32_t>(visual->red_mask);
    format.green_mask = static_cast<std::uint32_t>(visual->green_mask);
    format.blue_mask = static_cast<std::uint32_t>(visual->blue_mask);
    // What the server takes for a picture of this depth: an image without pixels tells.
    XImage* probe = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                                 1, 1, BitmapPad(display), 0);
    if (probe != nullptr) {
        format.bits_per_pixel = probe->bits_per_pixel;
        format.msb_first = probe->byte_order == MSBFirst;
        XDestroyImage(probe);
    } else {
        // Pixel size and byte order are unknown without the probe, so the format must not pass for
        // true colour.
        format.true_colour = false;
    }
    return format;
}

// Images are a little wider than their pictures, so that every row starts on a 64-byte boundary
// for the scaler's vector code; only the picture is put.
unsigned padded(int width) {
    // Rounds up to a multiple of 16 pixels: 100 becomes 115 & ~15 = 112, which is 448 bytes, or 7
    // times 64, at 4 bytes a pixel; 112 stays 112.
    return (static_cast<unsigned>(width) + 15u) & ~15u;
}

// Callers release the pixels themselves. `drop` has already freed a plain image's data, which
// XDestroyImage would otherwise free again.
void free_image(XImage* image) {
    if (image == nullptr) return;
    image->data = nullptr;  // the pixels are ours, not Xlib's
    XDestroyImage(image);
}

}  // namespace

XImages::XImages(Display* display, Visual* visual, int depth)
    : display_(display), visual_(visual), depth_(depth) {
    layout_ = pixel_layout(format_of(display, visual, depth));
    if (!layout_.supported) {
        photo_ = true;
        layout_ = photo_layout();
        return;
    }
    // XQueryExtension is called for the major request code, which the error handlers in `make`
    // filter on; the event and error bases it also returns are not used.
    int first_event = 0, first_error = 0;
    if (XShmQueryExtension(display) &&
        XQueryExtension(display, "MIT-SHM", &request_code_, &first_event, &first_error)) {
        shared_ = true;
        completion_ = XShmGetEventBase(display) + ShmCompletion;
    }
}

// Runs while Xlib reads replies, so `data` must point to a bool that outlives the handler.
// Returning 0 tells Tk the error is dealt with, so it goes no further.
int XImages::on_error(ClientData data, XErrorEvent*) {
    *static_cast<bool*>(data) = true;
    return 0;
}

// `drop` removes the entry, so a completion event that arrives after its image is gone finds null.
ImagePool::Image* XImages::image_of(ShmSeg segment) const {
    const auto found = segments_.find(segment);
    return found == segments_.end() ? nullptr : found->second;
}

// XPutImage copies the pixels into the request before it returns; only a shared put leaves the
// server reading our memory afterwards.
bool XImages::read_later(const ImagePool::Image& image) const {
    const auto* record = static_cast<const Record*>(image.handle);
    return record != nullptr && record->shared;
}

// A non-null result does not yet mean the server accepted the segment: the attach is only queued,
// and `make` learns the outcome after its sync. Each earlier failure undoes the steps before it.
XImages::Record* XImages::make_shared(Size size) {
    auto* record = new Record;
    record->shared = true;
    record->image =
        XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr,
                        &record->segment, padded(size.width), static_cast<unsigned>(size.height));
    if (record->image == nullptr) {
        delete record;
        return nullptr;
    }
    const std::size_t bytes =
        static_cast<std::size_t>(record->image->bytes_per_line) * record->image->height;
    record->segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (record->segment.shmid < 0) {
        free_image(record->image);
        delete record;
        return nullptr;
    }
    void* address = shmat(record->segment.shmid, nullptr, 0);
    // shmat reports failure as -1, not null. The segment is then removed by hand, since it would
    // otherwise outlive the process.
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(record->segment.shmid, IPC_RMID, nullptr);
        free_image(record->image);
        delete record;
        return nullptr;
    }
    record->segment.shmaddr = static_cast<char*>(address);
    record->segment.readOnly = True;  // the server only reads our pictures
    record->image->data = record->segment.shmaddr;
    XShmAttach(display_, &record->segment);
    return record;
}

XImages::Record* XImages::make_plain(Size size) {
    auto* record = new Record;
    record->image =
        XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr,
                     padded(size.width), static_cast<unsigned>(size.height), 32, 0);
    if (record->image == nullptr) {
        delete record;
        return nullptr;
    }
    // The size uses Xlib's own row length, which includes any padding it added. The buffer comes
    // from malloc because `drop` gives it back with free.
    const std::size_t bytes =
        static_cast<std::size_t>(record->image->bytes_per_line) * record->image->height;
    record->image->data = static_cast<char*>(std::malloc(bytes));
    if (record->image->data == nullptr) {
        free_image(record->image);
        delete record;
        return nullptr;
    }
    return record;
}

XImages::Record* XImages::make_rgba(Size size) {
    // For 100 by 50 this is 112 * 4 * 50 = 22400 bytes.
    const std::size_t bytes =
        static_cast<std::size_t>(padded(size.width)) * 4 * static_cast<unsigned>(size.height);
    auto* rgba = static_cast<std::uint8_t*>(std::malloc(bytes));
    if (rgba == nullptr) return nullptr;
    auto* record = new Record;
    record->rgba = rgba;
    return record;
}

// Also takes records that were never registered, for which the erase does nothing. The server
// handles requests in order and has its own mapping, so puts queued before the detach still find
// their pixels after our shmdt.
void XImages::drop(Record* record) {
    if (record->image == nullptr) {
        std::free(record->rgba);
    } else if (record->shared) {
        segments_.erase(record->segment.shmseg);
        XShmDetach(display_, &record->segment);
        shmdt(record->segment.shmaddr);
        free_image(record->image);
    } else {
        std::free(record->image->data);
        free_image(record->image);
    }
    delete record;
}

// May return fewer images than `count`, even none, when memory runs out or the layout does not
// fit.
std::vector<std::unique_ptr<ImagePool::Image>> XImages::make(Size size, int count) {
    std::vector<Record*> records;
    if (shared_) {
        // Attaching fails where the server cannot reach our memory (a display on another
        // machine) though it has the extension: the first attach of each batch is checked.
        bool refused = false;
        Tk_ErrorHandler trap = Tk_CreateErrorHandler(display_, -1, request_code_, kShmAttach,
                                                     &XImages::on_error, &refused);
        for (int i = 0; i < count; ++i) {
            Record* record = make_shared(size);
            // Shared memory can run out midway: with a count of 3 and a failed third segment, the
            // batch is two shared images and one from the loop below.
            if (record == nullptr) break;
            records.push_back(record);
        }
        // Brings in any attach error before `refused` is read, and makes sure the server has
        // attached before the segments are marked for removal.
        XSync(display_, False);
        Tk_DeleteErrorHandler(trap);
        // Attached: the segments go with the last detach, even if this process dies.
        for (Record* record : records) shmctl(record->segment.shmid, IPC_RMID, nullptr);
        if (refused) {
            shared_ = false;
            // Detaching a segment the server never attached raises an error too, so this handler
            // takes every request of the extension. The sync must come before its deletion, or
            // late errors would escape it.
            Tk_ErrorHandler quiet = Tk_CreateErrorHandler(display_, -1, request_code_, -1,
                                                          &XImages::on_error, &refused);
            for (Record* record : records) drop(record);
            XSync(display_, False);
            Tk_DeleteErrorHandler(quiet);
            records.clear();
        }
    }
    while (static_cast<int>(records.size()) < count) {
        Record* record = photo_ ? make_rgba(size) : make_plain(size);
        if (record == nullptr) break;
        records.push_back(record);
    }
    std::vector<std::unique_ptr<ImagePool::Image>> made;
    for (Record* record : records) {
        auto image = std::make_unique<ImagePool::Image>();
        image->size = size;
        if (record->image == nullptr) {
            image->pixels = record->rgba;
            image->bytes = 4;
            image->pitch = static_cast<int>(padded(size.width)) * 4;
        } else {
            // What the server's image holds, whatever the layout says: writes are bounded by it.
            image->pixels = reinterpret_cast<std::uint8_t*>(record->image->data);
            image->bytes = record->image->bits_per_pixel / 8;
            image->pitch = record->image->bytes_per_line;
        }
        if (!fits(layout_, image->bytes, image->pitch, size.width)) {
            drop(record);  // an image the pictures cannot go into is never lent
            continue;
        }
        image->handle = record;
        // The map holds a plain pointer; moving the unique_ptr into `made` leaves the image at the
        // same address.
        if (record->shared) segments_[record->segment.shmseg] = image.get();
        made.push_back(std::move(image));
    }
    return made;
}

// The handle must not be null here, as `drop` reads through it. Clearing it afterwards makes `put`
// do nothing and `read_later` return false.
void XImages::unmake(ImagePool::Image& image) {
    drop(static_cast<Record*>(image.handle));
    image.handle = nullptr;
    image.pixels = nullptr;
}

void XImages::put(ImagePool::Image& image, Drawable drawable, GC gc, int x, int y, int to_x,
                  int to_y, unsigned width, unsigned height) {
    auto* record = static_cast<Record*>(image.handle);
    if (record == nullptr || record->image == nullptr) return;
    if (record->shared) {
        // The final True asks for a completion event; until it arrives the pixels must not be
        // rewritten.
        XShmPutImage(display_, drawable, gc, record->image, x, y, to_x, to_y, width, height, True);
    } else {
        XPutImage(display_, drawable, gc, record->image, x, y, to_x, to_y, width, height);
    }
}

void XImages::sync() {
    // False keeps queued events, completions among them, instead of discarding them.
    XSync(display_, False);
}

}  // namespace video
