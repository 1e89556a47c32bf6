/*
 * Checks the arithmetic that leads from a decoded picture to the pixels on screen: fitting a box,
 * allowing for non-square pixels and rotation, choosing a window size and thread counts, and
 * turning the pixels themselves. Each test calls free functions with literal input and compares
 * the results with values worked out by hand, or sweeps many inputs for a property that must hold.
 * The tests share no state and can run in any order. Empty sizes, zero core counts and NaN angles
 * are covered too, since each has a defined result here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "video/geometry.hpp"

using video::display_aspect;
using video::fit;
using video::Size;
using video::upright_display;

// The side that runs out first decides, and the other follows from the aspect. At 16:9 a width of
// 1280 needs 720 rows, which 1000 can hold; a width of 2000 would need 1125, more than 720, so the
// height decides and the width becomes 720 * 16 / 9 = 1280.
TEST(VideoGeometry, FitsTheWholePictureKeepingItsAspect) {
    EXPECT_EQ(fit({1280, 720}, 16.0 / 9.0), (Size{1280, 720}));
    EXPECT_EQ(fit({1280, 1000}, 16.0 / 9.0), (Size{1280, 720}));  // bars above and below
    EXPECT_EQ(fit({2000, 720}, 16.0 / 9.0), (Size{1280, 720}));   // bars left and right
    EXPECT_EQ(fit({398, 298}, 2.0), (Size{398, 199}));
    EXPECT_EQ(fit({640, 480}, 4.0 / 3.0), (Size{640, 480}));
    EXPECT_EQ(fit({100, 100}, 3.0), (Size{100, 33}));
}

TEST(VideoGeometry, NeverLessThanOnePixel) {
    // The exact width would be 1 * 0.001, which is raised to one pixel; the next case does the
    // same for the height.
    EXPECT_EQ(fit({1000, 1}, 0.001), (Size{1, 1}));
    EXPECT_EQ(fit({1, 1000}, 1000.0), (Size{1, 1}));
    EXPECT_EQ(fit({0, 0}, 1.0), (Size{1, 1}));
    EXPECT_EQ(fit({50, 40}, 0.0), (Size{50, 40}));  // no usable aspect: the box itself
}

// A label that asks for the size of its picture must settle: fitting a fitted size again
// changes nothing, for every box and the usual aspects.
TEST(VideoGeometry, FittingIsStable) {
    for (double aspect : {16.0 / 9.0, 4.0 / 3.0, 2.0, 1.0, 9.0 / 16.0, 2.39, 1.85, 0.8}) {
        // The steps of 3 and 7 keep the sweep to 134 widths by 58 heights for each aspect. ASSERT
        // ends the test at the first bad box instead of reporting thousands.
        for (int width = 1; width <= 400; width += 3) {
            for (int height = 1; height <= 400; height += 7) {
                const Size once = fit({width, height}, aspect);
                ASSERT_LE(once.width, width);
                ASSERT_LE(once.height, height);
                // Cutting off fractions would break this. A box 100 wide at 2.39 needs 41.84 rows;
                // cut to 41, the height would decide the second fit, and 41 * 2.39 = 97.99 would
                // make the picture narrower each time.
                ASSERT_EQ(fit(once, aspect), once) << width << "x" << height << " " << aspect;
            }
        }
    }
}

TEST(VideoGeometry, DisplayAspectCountsNonSquarePixels) {
    EXPECT_DOUBLE_EQ(display_aspect({1920, 1080}, 1, 1), 16.0 / 9.0);
    // 720 / 576 is 1.25, and pixels 16:15 wide bring it to 4:3.
    EXPECT_DOUBLE_EQ(display_aspect({720, 576}, 16, 15), 720.0 / 576.0 * 16.0 / 15.0);
    EXPECT_DOUBLE_EQ(display_aspect({320, 240}, 0, 1), 4.0 / 3.0);  // unknown: square
    // An empty frame has no ratio, so a plain 1.0 stands in for the NaN that 0 / 0 would give.
    EXPECT_DOUBLE_EQ(display_aspect({0, 0}, 1, 1), 1.0);
}

TEST(VideoGeometry, UprightDisplayWidensThenTurns) {
    struct Case {
        Size coded;
        // The aspect as displayed before the turn, which need not match the coded size: 720 x 576
        // is 1.25 by its pixels.
        double aspect;
        int rotation;
        Size size;
        double shown_aspect;
    };
    // The coded height is kept and the width follows from the aspect: 576 * 16 / 9 = 1024. A turn
    // of 90 or 270 then swaps the sides and inverts the aspect, while 180 changes neither. An
    // empty size stays empty, unlike in fit, which raises it to one pixel.
    const Case cases[] = {
        {{640, 480}, 4.0 / 3.0, 0, {640, 480}, 4.0 / 3.0},
        {{720, 576}, 16.0 / 9.0, 0, {1024, 576}, 16.0 / 9.0},  // anamorphic: widened
        {{720, 576}, 16.0 / 9.0, 180, {1024, 576}, 16.0 / 9.0},
        {{720, 576}, 16.0 / 9.0, 90, {576, 1024}, 9.0 / 16.0},  // widened, then turned
        {{1920, 1080}, 16.0 / 9.0, 270, {1080, 1920}, 9.0 / 16.0},
        {{1, 1}, 0.001, 0, {1, 1}, 0.001},  // never narrower than a pixel
        {{0, 0}, 1.0, 90, {0, 0}, 1.0},     // no picture
    };
    for (const Case& c : cases) {
        const video::Upright display = upright_display(c.coded, c.aspect, c.rotation);
        EXPECT_EQ(display.size, c.size)
            << c.coded.width << "x" << c.coded.height << " " << c.rotation;
        EXPECT_DOUBLE_EQ(display.aspect, c.shown_aspect);
    }
}

TEST(VideoGeometry, ShownSizeForEachScaling) {
    using video::Scaling;
    using video::shown_size;
    const Size display{1920, 1080};
    const double aspect = 16.0 / 9.0;
    const Size inner{1280, 1000};
    // The braces hold, in order, whether to scale to the inner size, whether to keep the aspect,
    // and a requested size, empty for none.
    EXPECT_EQ(shown_size(display, aspect, {true, false, {}}, inner), inner);  // stretched
    EXPECT_EQ(shown_size(display, aspect, {true, true, {}}, inner), (Size{1280, 720}));
    EXPECT_EQ(shown_size(display, aspect, {false, false, {}}, inner), display);
    EXPECT_EQ(shown_size(display, aspect, {false, true, {}}, inner), display);
    EXPECT_EQ(shown_size(display, aspect, {false, false, {300, 200}}, inner), (Size{300, 200}));
    // With the aspect kept, the requested size is a box to fit: 300 * 9 / 16 = 168.75, rounded to
    // 169.
    EXPECT_EQ(shown_size(display, aspect, {false, true, {300, 300}}, inner), (Size{300, 169}));
    // A size given while scaled counts only once scaling is off.
    EXPECT_EQ(shown_size(display, aspect, {true, false, {300, 200}}, inner), inner);
    // Not laid out yet: the display size, whatever the scaling.
    EXPECT_EQ(shown_size(display, aspect, {true, false, {}}, {}), display);
    EXPECT_EQ(shown_size(display, aspect, {true, true, {}}, {}), display);
    // Anamorphic (a 720 x 576 frame shown 16:9): the display size, not the coded one.
    EXPECT_EQ(shown_size({1024, 576}, aspect, {true, true, {}}, {1024, 1024}), (Size{1024, 576}));
}

TEST(VideoGeometry, RequestFitsThreeQuartersOfTheScreenScalingDownOnly) {
    using video::request_size;
    const Size screen{1280, 1024};  // three quarters: 960 x 768
    EXPECT_EQ(request_size({320, 160}, 2.0, screen), (Size{320, 160}));
    EXPECT_EQ(request_size({960, 768}, 1.25, screen), (Size{960, 768}));
    EXPECT_EQ(request_size({1920, 1080}, 16.0 / 9.0, screen), (Size{960, 540}));
    // Upright pictures are limited by the height: 768 * 9 / 16 = 432.
    EXPECT_EQ(request_size({1080, 1920}, 9.0 / 16.0, screen), (Size{432, 768}));
    EXPECT_EQ(request_size({0, 0}, 1.0, screen), (Size{1, 1}));  // no picture
    EXPECT_EQ(request_size({1920, 1080}, 16.0 / 9.0, {0, 0}), (Size{1, 1}));
}

TEST(VideoDecodingThreads, FollowThePictureSizeWithinTheCores) {
    using video::decoding_threads;
    // The expected counts match one thread for each 960 x 540 pixels, rounded up, before the limit
    // of the cores: 1280 x 720 is 1.78 times that, so 2, and 2560 x 1440 is 7.1 times, so 8.
    EXPECT_EQ(decoding_threads({160, 120}, 15), 1);
    EXPECT_EQ(decoding_threads({640, 360}, 15), 1);
    EXPECT_EQ(decoding_threads({960, 540}, 15), 1);
    EXPECT_EQ(decoding_threads({1280, 720}, 15), 2);
    EXPECT_EQ(decoding_threads({1920, 1080}, 15), 4);
    EXPECT_EQ(decoding_threads({2560, 1440}, 15), 8);
    EXPECT_EQ(decoding_threads({3840, 2160}, 32), 16);
    EXPECT_EQ(decoding_threads({3840, 2160}, 15), 15);  // never more than the cores
    EXPECT_EQ(decoding_threads({1920, 1080}, 2), 2);
    EXPECT_EQ(decoding_threads({1920, 1080}, 1), 1);
    EXPECT_EQ(decoding_threads({1920, 1080}, 0), 1);  // a count that failed: still one
    EXPECT_EQ(decoding_threads({0, 0}, 15), 4);       // unknown: as 1080p
    // 2^30 pixels still fit a 32-bit int, but twice as many would not.
    EXPECT_EQ(decoding_threads({1 << 15, 1 << 15}, 15), 15);
}

TEST(VideoGeometry, CodecsOpenWithTwiceThePlayingThreadsForSeeks) {
    using video::opened_threads;
    EXPECT_EQ(opened_threads({640, 360}, 15), 1);  // one is enough for a small picture
    EXPECT_EQ(opened_threads({1280, 720}, 15), 4);
    EXPECT_EQ(opened_threads({1920, 1080}, 15), 8);
    // Playing already takes all 15 cores here, so doubling adds nothing.
    EXPECT_EQ(opened_threads({3840, 2160}, 15), 15);  // never more than the cores
    EXPECT_EQ(opened_threads({1920, 1080}, 2), 2);
    EXPECT_EQ(opened_threads({1920, 1080}, 0), 1);
}

TEST(VideoGeometry, PicturesWantedAtOnceAreScaledByThreadsAsTheirSizeAsks) {
    using video::scaling_threads;
    // These match one thread for each 640 x 360 pixels, rounded up, to a limit of four: 960 x 540
    // is 2.25 times that, so 3. An unknown size gets one thread, where decoding_threads assumes
    // 1080p.
    EXPECT_EQ(scaling_threads({320, 180}, 15), 1);
    EXPECT_EQ(scaling_threads({640, 360}, 15), 1);
    EXPECT_EQ(scaling_threads({960, 540}, 15), 3);
    EXPECT_EQ(scaling_threads({1280, 720}, 15), 4);
    EXPECT_EQ(scaling_threads({3840, 2160}, 15), 4);  // at most four
    EXPECT_EQ(scaling_threads({1280, 720}, 2), 2);    // never more than the cores
    EXPECT_EQ(scaling_threads({1280, 720}, 0), 1);    // a count that failed: still one
    EXPECT_EQ(scaling_threads({0, 0}, 15), 1);
}

TEST(VideoDecodingThreads, NeverFewerForMorePixels) {
    for (int cores : {1, 2, 4, 15, 64}) {
        int last = 1;
        // Multiples of 16 make the 16:9 height a whole number, from 16 x 9 up to 8192 x 4608.
        for (int side = 16; side <= 8192; side += 16) {
            const int threads = video::decoding_threads({side, side * 9 / 16}, cores);
            ASSERT_GE(threads, last) << side << " " << cores;
            ASSERT_LE(threads, cores);
            last = threads;
        }
    }
}

TEST(VideoRotation, TheClockwiseTurnFromTheMatrixAngle) {
    EXPECT_EQ(video::clockwise_turn(0.0), 0);
    EXPECT_EQ(video::clockwise_turn(-90.0), 90);  // the matrix turns counter-clockwise
    EXPECT_EQ(video::clockwise_turn(90.0), 270);
    EXPECT_EQ(video::clockwise_turn(180.0), 180);
    EXPECT_EQ(video::clockwise_turn(-180.0), 180);
    // The angle is negated, taken to the nearest quarter turn and brought into 0 to 270: -89.6
    // becomes 90, and 270 becomes -270, then 90.
    EXPECT_EQ(video::clockwise_turn(-89.6), 90);
    EXPECT_EQ(video::clockwise_turn(270.0), 90);
    // Converting NaN to an integer is undefined in C++, so it has to be caught before any rounding
    // to a whole turn.
    EXPECT_EQ(video::clockwise_turn(std::nan("")), 0);
    EXPECT_EQ(video::turned({4, 2}, 90), (video::Size{2, 4}));
    EXPECT_EQ(video::turned({4, 2}, 180), (video::Size{4, 2}));
}

TEST(VideoRotation, TurnsPackedPixels) {
    // 3 by 2: a b c / d e f.
    const std::uint32_t in[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
    std::uint32_t out[6] = {};
    const auto turn = [&](int degrees) {
        // Pitches are in bytes and the size is that of the source. A quarter turn leaves rows of
        // two pixels, so the output pitch drops from 12 to 8.
        video::turn_pixels(reinterpret_cast<const std::uint8_t*>(in), 3 * 4, {3, 2}, degrees,
                           reinterpret_cast<std::uint8_t*>(out), (degrees % 180 ? 2 : 3) * 4, 4);
        return std::string(out, out + 6);
    };
    EXPECT_EQ(turn(0), "abcdef");
    EXPECT_EQ(turn(90), "daebfc");  // 2 by 3: d a / e b / f c
    EXPECT_EQ(turn(180), "fedcba");
    EXPECT_EQ(turn(270), "cfbead");  // c f / b e / a d
}

TEST(VideoRotation, TurnsPixelsOfEverySizeBetweenRowsOfAnyPitch) {
    // 3 by 2 pixels of 2 and 3 bytes, rows padded: the padding is neither read nor written.
    for (int bytes : {2, 3}) {
        // Input and output rows get different padding, 5 and 3 bytes, so mixing up the two pitches
        // shows. For 2-byte pixels the input pitch is 11 and the output pitch 9, or 7 after a
        // quarter turn.
        const int in_pitch = 3 * bytes + 5;
        std::vector<std::uint8_t> in(static_cast<std::size_t>(in_pitch) * 2, '.');
        const char* names = "abcdef";
        // Every byte of a pixel carries the same letter, so a pixel torn apart or copied from the
        // wrong offset shows as mixed letters when read back.
        for (int i = 0; i < 6; ++i)
            for (int b = 0; b < bytes; ++b) in[(i / 3) * in_pitch + (i % 3) * bytes + b] = names[i];
        const auto turn = [&](int degrees) {
            const video::Size out_size = video::turned({3, 2}, degrees);
            const int out_pitch = out_size.width * bytes + 3;
            std::vector<std::uint8_t> out(static_cast<std::size_t>(out_pitch) * out_size.height,
                                          '#');
            video::turn_pixels(in.data(), in_pitch, {3, 2}, degrees, out.data(), out_pitch, bytes);
            std::string read;
            for (int y = 0; y < out_size.height; ++y) {
                for (int x = 0; x < out_size.width; ++x) {
                    const std::uint8_t* pixel = &out[y * out_pitch + x * bytes];
                    EXPECT_EQ(std::string(pixel, pixel + bytes), std::string(bytes, pixel[0]));
                    read += static_cast<char>(pixel[0]);
                }
                // Looks at the first byte after the last pixel of each row, where a write running
                // past the row would land first.
                EXPECT_EQ(out[y * out_pitch + out_size.width * bytes], '#') << "padding";
            }
            return read;
        };
        EXPECT_EQ(turn(0), "abcdef");
        EXPECT_EQ(turn(90), "daebfc");
        EXPECT_EQ(turn(180), "fedcba");
        EXPECT_EQ(turn(270), "cfbead");
    }
}
