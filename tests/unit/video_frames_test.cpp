// The scaler on real FFmpeg frames: a picture wanted at once, its rows spread over threads, is
// the very picture one thread makes, whatever the frame's colours are tagged.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "video/frames.hpp"

namespace {

struct Frame {
    explicit Frame(AVColorSpace space, AVColorRange range) : frame(av_frame_alloc()) {
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = 1920;
        frame->height = 1080;
        if (av_frame_get_buffer(frame, 0) < 0) std::abort();
        frame->colorspace = space;
        frame->color_range = range;
        // Edges in every plane, which the filters weigh across rows and across slices.
        for (int plane = 0; plane < 3; ++plane) {
            const int rows = plane == 0 ? frame->height : frame->height / 2;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < frame->linesize[plane]; ++x)
                    frame->data[plane][y * frame->linesize[plane] + x] =
                        static_cast<std::uint8_t>((x * 7 + y * 13 + plane * 50) & 0xff);
        }
    }
    ~Frame() { av_frame_free(&frame); }
    AVFrame* frame;
};

std::vector<std::uint8_t> scaled(video::Scaler& scaler, const AVFrame* frame, video::Size size,
                                 video::Packed layout, int bytes) {
    const int pitch = size.width * bytes + 32;  // rows longer than the picture's
    std::vector<std::uint8_t> out(static_cast<std::size_t>(pitch) * size.height, 0x5a);
    scaler.convert(frame, size, layout, out.data(), pitch);
    return out;
}

}  // namespace

TEST(VideoScaler, APictureWantedAtOnceIsTheOneOneThreadMakes) {
    struct Case {
        AVColorSpace space;
        AVColorRange range;
        video::Size size;
        video::Packed layout;
        int bytes;
    };
    const Case cases[] = {
        {AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, {1280, 720}, video::Packed::bgrx, 4},
        {AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG, {1280, 720}, video::Packed::bgrx, 4},
        {AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {1919, 1079}, video::Packed::rgb24, 3},
        {AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, {960, 540}, video::Packed::none, 4},
    };
    for (const Case& c : cases) {
        const Frame frame(c.space, c.range);
        video::Scaler one;
        video::Scaler at_once(true);
        EXPECT_EQ(scaled(at_once, frame.frame, c.size, c.layout, c.bytes),
                  scaled(one, frame.frame, c.size, c.layout, c.bytes))
            << c.size.width << "x" << c.size.height << " " << c.space;
    }
}
