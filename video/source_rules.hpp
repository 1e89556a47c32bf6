// Which sources a player reads, and through which of FFmpeg's protocols: a local path only as a
// file, a network URL only through its own scheme's protocols, and nothing that reads other
// input by name (a pipe, a descriptor, inline data, or a wrapper round other sources). A local
// description that names other sources (a playlist, a manifest, a session description) is not
// played either: it would make a local file reach the network. Plain C++, no FFmpeg: the names
// are FFmpeg's.
#pragma once

#include <string>
#include <string_view>

namespace video {

// The scheme FFmpeg reads `location` with, as written before its ':' (letters, digits, '+', '-'
// and '.'; "subfile," also starts one); empty for a plain path.
std::string scheme_of(std::string_view location);

struct SourceRule {
    enum class Kind { local, network, refused };
    Kind kind = Kind::local;
    // The protocols FFmpeg may use for it (its protocol_whitelist); empty when refused.
    std::string protocols;
    // Why it is refused.
    std::string refusal;
};

// How `location` is read: a plain path or a "file:" URL as a local file, a source prefix that
// reads other input refused, any other scheme as a network URL through the protocols it needs.
SourceRule rule_for(std::string_view location);

// True when the demuxer called `names` (FFmpeg's comma-separated names, "mov,mp4,m4a,...")
// reads a description that names other sources and opens them itself.
bool names_other_sources(std::string_view names);

}  // namespace video
