// Where the picture goes inside the widget: the display size of a frame; and how many threads
// decoding a picture of that size deserves.
#pragma once

#include <cstdint>

namespace video {

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(Size a, Size b) { return a.width == b.width && a.height == b.height; }
    friend bool operator!=(Size a, Size b) { return !(a == b); }
};

// The largest size with the picture's aspect ratio (`aspect` = display width over height) that
// fits in `box`, each side at least one pixel. Fitting a fitted size again gives the same size,
// so a widget whose size follows its picture settles instead of shrinking step by step.
Size fit(Size box, double aspect);

// The display aspect ratio of a `coded` frame whose pixels are `sar_num`:`sar_den` wide; an
// unknown sample ratio (zero) counts as square pixels.
double display_aspect(Size coded, int sar_num, int sar_den);

// A clip's picture as it is shown upright: its size and its aspect ratio (width over height).
struct Upright {
    Size size;
    double aspect = 1.0;
};

// The display of a `coded` picture whose pixels make it `aspect` wide (display_aspect), turned
// `rotation` degrees clockwise: the coded height widened by its aspect, then turned; empty for
// an empty coded size. The one place a clip's display size is computed.
Upright upright_display(Size coded, double aspect, int rotation);

// How the picture takes the label's inner area.
struct Scaling {
    bool scaled = true;        // it fills the inner area
    bool keep_aspect = false;  // filling it, with the clip's display aspect kept (centred)
    // Not scaled: this size when given (non-empty; with keep_aspect the largest picture of the
    // clip's aspect that fits it), else the display size.
    Size size;
};

// The size the picture is shown at: `display` is the clip's display size (after its pixel aspect
// and its turn), `aspect` its width over its height. Scaled, the inner area (stretched) or the
// largest picture of that aspect that fits it; the display size while the label has no area yet
// (an empty `inner`, before its first layout). Not scaled, the size given (fitted with
// keep_aspect), else the display size.
Size shown_size(Size display, double aspect, const Scaling& scaling, Size inner);

// The inner size the label asks for once a clip is loaded: its display size, scaled down with its
// aspect kept to fit three quarters of `screen` (never up); at least one pixel a side.
Size request_size(Size display, double aspect, Size screen);

// The codec threads for decoding pictures of `coded` size on a machine with `cores` cores: one
// for each quarter-HD picture's worth of pixels (960 x 540; so one for small pictures, four for
// 1080p, sixteen for 4K), never more than the cores, at least one. FFmpeg's own choice, a
// thread per core plus one, holds that many threads for every loaded clip, idle or not. An
// unknown size counts as 1080p.
int decoding_threads(Size coded, int cores);

// The codec threads a picture decoder opens with: twice decoding_threads where that is more than
// one, never more than the cores. A seek decodes from the key frame before its target as fast as
// it can, frame threads each taking a frame, while playing needs only real speed; and a codec
// keeps the count it opened with.
int opened_threads(Size coded, int cores);

// The threads that scale a picture of `size` wanted at once (a seek's answer): one for each
// quarter of a 1280 x 720 picture's pixels, at most four and never more than the cores, at
// least one. Four scale a 1280 x 720 picture in a quarter of one's time; more save little, and
// each is started with the scaler and held while its size lasts. Pictures made ahead while
// playing take one: they have time.
int scaling_threads(Size size, int cores);

// The clockwise turn, 0, 90, 180 or 270 degrees, that shows upright a picture whose display
// matrix turns it `counter_clockwise` degrees (FFmpeg's reading of the matrix); the nearest
// quarter turn, 0 for no number.
int clockwise_turn(double counter_clockwise);

// `size` after a turn of `degrees` clockwise: a quarter turn swaps the sides.
Size turned(Size size, int degrees);

// Copies a picture of `bytes`-byte pixels (`size`, `in_pitch` bytes a row) into `out` (`out_pitch`
// bytes a row), turned `degrees` clockwise; `out` holds turned(size, degrees).
void turn_pixels(const std::uint8_t* in, int in_pitch, Size size, int degrees, std::uint8_t* out,
                 int out_pitch, int bytes);

}  // namespace video
