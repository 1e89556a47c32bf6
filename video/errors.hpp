// How the video layer reports failure, one way throughout:
// - A call that cannot do its work throws: `SourceError` for what a source says (the file, the
//   demuxer, a codec), std::runtime_error for anything else. No bool-and-flag results, no null
//   with an out-parameter.
// - A thread never lets an exception out: each loop catches at its top and hands the failure to
//   the Tk thread, which raises it or sends its event.
// - A result that is no failure (a frame or "again", a push that took part of a block, whether a
//   picture was put) is a value marked [[nodiscard]], and every caller looks at it.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace video {

// A source that cannot be opened or decoded: what failed (`what`, `detail`), FFmpeg's reason,
// and the POSIX error number when the reason is one (a missing file: ENOENT), else 0.
// `interrupted`: the interrupt check stopped it, not the source.
class SourceError : public std::runtime_error {
  public:
    SourceError(std::string what, std::string detail, std::string reason, int error,
                bool interrupted)
        : std::runtime_error(what + ": " + reason),
          what_(std::move(what)),
          detail_(std::move(detail)),
          reason(std::move(reason)),
          error(error),
          interrupted(interrupted) {}
    // The message reads "<what> '<source>': <why>", or "<what> '<source>' <why>" where the why
    // goes on with the source as its subject (`continues`); this is the why.
    std::string why() const { return detail_.empty() ? reason : detail_ + " (" + reason + ")"; }
    bool continues = false;
    std::string what_;
    std::string detail_;
    std::string reason;
    int error;
    bool interrupted;
};

}  // namespace video
