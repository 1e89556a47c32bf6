/*
 * Holds references to FFmpeg frames and packets, and turns decoded frames into packed pixel rows
 * in the caller's memory through libswscale. Scaler::convert compares the source, target and
 * filter with the key of its last converter and builds a new one when they differ. It then brings
 * the colour settings up to date and scales, through the threaded frame interface if the converter
 * has several threads, else or on failure through sws_scale. The converter, key, colours and
 * thread count change without a lock, so one Scaler serves one thread at a time.
 */
#include "frames.hpp"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace video {

namespace {

// The number stored in an enumeration field, read without assuming it is one of the names.
template <typename Enum>
int raw_value(const Enum& field) {
    static_assert(sizeof(Enum) == sizeof(int), "an int-sized enumeration");
    int value = 0;
    // Copying the bytes avoids a load of the enumeration type, from which a compiler may conclude
    // that the value is in range and drop the range checks made in convert.
    std::memcpy(&value, &field, sizeof value);
    return value;
}

}  // namespace

// -- references -------------------------------------------------------------------------------

FrameRef::FrameRef(const AVFrame* source) : frame(av_frame_clone(source)) {}

FrameRef& FrameRef::operator=(FrameRef&& other) noexcept {
    // Without this test a self-move would free the frame and leave the holder empty.
    if (this != &other) {
        av_frame_free(&frame);
        frame = other.frame;
        other.frame = nullptr;
    }
    return *this;
}

FrameRef::~FrameRef() {
    // av_frame_free accepts a null frame, so a holder that was moved from ends without effect.
    av_frame_free(&frame);
}

PacketRef& PacketRef::operator=(PacketRef&& other) noexcept {
    if (this != &other) {
        // Frees the packet held so far, or nothing if there is none, before its pointer is
        // overwritten; otherwise it would leak.
        av_packet_free(&packet);
        packet = other.packet;
        other.packet = nullptr;
    }
    return *this;
}

PacketRef::~PacketRef() {
    av_packet_free(&packet);
}

// -- Scaler -----------------------------------------------------------------------------------

const int kDefaultScaleFilter = SWS_BILINEAR;

std::optional<int> scale_filter(long pillow_filter) {
    switch (pillow_filter) {
        case 0:
            return SWS_POINT;
        case 1:
        case 5:
            return SWS_LANCZOS;
        case 2:
            return SWS_BILINEAR;
        case 3:
            return SWS_BICUBIC;
        case 4:
            return SWS_AREA;
        default:
            return std::nullopt;
    }
}

Scaler::~Scaler() {
    // Freeing a null context does nothing, which covers a scaler that never converted.
    sws_freeContext(context_);
}

namespace {

// FFmpeg names these formats by byte order in memory: BGR0 is blue, green, red, then an unused
// byte.
AVPixelFormat format_of(Packed layout) {
    switch (layout) {
        case Packed::bgrx:
            return AV_PIX_FMT_BGR0;
        case Packed::rgbx:
            return AV_PIX_FMT_RGB0;
        case Packed::xrgb:
            return AV_PIX_FMT_0RGB;
        case Packed::xbgr:
            return AV_PIX_FMT_0BGR;
        case Packed::rgb24:
            return AV_PIX_FMT_RGB24;
        case Packed::bgr24:
            return AV_PIX_FMT_BGR24;
        case Packed::rgb565le:
            return AV_PIX_FMT_RGB565LE;
        case Packed::rgb565be:
            return AV_PIX_FMT_RGB565BE;
        case Packed::bgr565le:
            return AV_PIX_FMT_BGR565LE;
        case Packed::bgr565be:
            return AV_PIX_FMT_BGR565BE;
        case Packed::rgb555le:
            return AV_PIX_FMT_RGB555LE;
        case Packed::rgb555be:
            return AV_PIX_FMT_RGB555BE;
        case Packed::bgr555le:
            return AV_PIX_FMT_BGR555LE;
        case Packed::bgr555be:
            return AV_PIX_FMT_BGR555BE;
        case Packed::none:
            break;
    }
    return AV_PIX_FMT_RGBA;
}

// A converter for `key` (see Scaler::key_), its rows spread over `threads`; null where none
// can be made.
SwsContext* make_converter(const int* key, int threads) {
    SwsContext* context = sws_alloc_context();
    if (context == nullptr) return nullptr;
    // The options must be set between allocation and sws_init_context, which builds the filters
    // and threads from them. The indices follow the order of the key in convert: source at 0 to 2,
    // target at 3 to 5, filter at 6.
    const bool set = av_opt_set_int(context, "srcw", key[0], 0) >= 0 &&
                     av_opt_set_int(context, "srch", key[1], 0) >= 0 &&
                     av_opt_set_int(context, "src_format", key[2], 0) >= 0 &&
                     av_opt_set_int(context, "dstw", key[3], 0) >= 0 &&
                     av_opt_set_int(context, "dsth", key[4], 0) >= 0 &&
                     av_opt_set_int(context, "dst_format", key[5], 0) >= 0 &&
                     av_opt_set_int(context, "sws_flags", key[6], 0) >= 0 &&
                     av_opt_set_int(context, "threads", threads, 0) >= 0;
    if (!set || sws_init_context(context, nullptr, nullptr) < 0) {
        sws_freeContext(context);
        return nullptr;
    }
    return context;
}

// The release callback for the wrapped pixels. Passing null instead would select FFmpeg's default,
// which frees the memory.
void keep_memory(void*, std::uint8_t*) {}

// Scales `frame` into `out` through the frame interface, the only one that spreads the rows
// over the converter's threads; false where it could not.
bool scale_frame(SwsContext* context, const AVFrame* frame, Size size, AVPixelFormat format,
                 std::uint8_t* out, int pitch) {
    AVFrame* picture = av_frame_alloc();
    if (picture == nullptr) return false;
    // The caller's memory, which the converter refers to but never frees.
    picture->buf[0] = av_buffer_create(out, static_cast<std::size_t>(pitch) * size.height,
                                       keep_memory, nullptr, 0);
    picture->data[0] = out;
    picture->linesize[0] = pitch;
    picture->width = size.width;
    picture->height = size.height;
    picture->format = format;
    // Without buf[0] the converter would allocate a buffer of its own and `out` would stay
    // unwritten, so a failed wrap counts as failure.
    const bool done = picture->buf[0] != nullptr && sws_scale_frame(context, picture, frame) >= 0;
    av_frame_free(&picture);
    return done;
}

}  // namespace

void Scaler::convert(const AVFrame* frame, Size size, Packed layout, std::uint8_t* out, int pitch) {
    const AVPixelFormat target = format_of(layout);
    const int key[7] = {frame->width, frame->height, frame->format,
                        size.width,   size.height,   static_cast<int>(target),
                        filter_};
    // The null test covers the first call and a retry after a failed build, when key_ may already
    // match.
    const bool made = context_ == nullptr || !std::equal(key, key + 7, key_);
    if (made) {
        sws_freeContext(context_);
        // The thread count needs no place in the key because it follows from the target size,
        // which is there. With at_once, 1280 x 720 on eight cores gives 4.
        threads_ = at_once_ ? scaling_threads(size, av_cpu_count()) : 1;
        context_ = make_converter(key, threads_);
        std::copy(key, key + 7, key_);
        if (context_ == nullptr) {
            // Without a converter the picture becomes zero bytes. Padded bits count the unused
            // ones too: RGB555 has 15 used bits but 16 stored, hence 2 bytes. Only the pixels of
            // each row are cleared, not the rest of the pitch.
            const int bytes = av_get_padded_bits_per_pixel(av_pix_fmt_desc_get(target)) / 8;
            for (int y = 0; y < size.height; ++y)
                std::fill(out + static_cast<std::ptrdiff_t>(y) * pitch,
                          out + static_cast<std::ptrdiff_t>(y) * pitch + size.width * bytes, 0);
            return;
        }
    }
    // The frame's own colour matrix and range (tagged HD video is BT.709, JPEG-style video full
    // range); untagged video keeps the converter's default. Set again only when they change:
    // setting them builds the converter's tables anew.
    const AVPixFmtDescriptor* format =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    if (format != nullptr && !(format->flags & AV_PIX_FMT_FLAG_RGB)) {
        const int full = raw_value(frame->color_range) == AVCOL_RANGE_JPEG ? 1 : 0;
        // Damaged input may carry numbers outside the enumeration: those count as untagged.
        const int tag = raw_value(frame->colorspace);
        const int space =
            tag == AVCOL_SPC_UNSPECIFIED || tag < 0 || tag >= AVCOL_SPC_NB ? SWS_CS_DEFAULT : tag;
        // A new converter starts with default tables, so `made` forces the call even if the
        // remembered colours match.
        if (made || space != colours_[0] || full != colours_[1]) {
            // The target gets the default matrix and full range (1). Brightness is 0; contrast and
            // saturation are 1.0 in 16.16 fixed point, 1 << 16.
            sws_setColorspaceDetails(context_, sws_getCoefficients(space), full,
                                     sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
            colours_[0] = space;
            colours_[1] = full;
        }
    }
    if (threads_ > 1 && scale_frame(context_, frame, size, target, out, pitch)) return;
    // Packed layouts use a single plane. The whole frame goes in as one slice, from row 0 through
    // frame->height rows.
    std::uint8_t* planes[4] = {out, nullptr, nullptr, nullptr};
    int pitches[4] = {pitch, 0, 0, 0};
    sws_scale(context_, frame->data, frame->linesize, 0, frame->height, planes, pitches);
}

}  // namespace video
