#include "source_rules.hpp"

#include <array>

namespace video {

namespace {

constexpr std::string_view kSchemeCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.";

// Prefixes that read something other than a file or a network stream: standard input or a
// descriptor, data in the name itself, or other sources joined, cut, cached or decrypted.
constexpr std::array<std::string_view, 7> kRefusedSchemes = {"pipe",    "fd",    "data",  "concat",
                                                             "subfile", "cache", "crypto"};

// What a network scheme needs beneath it; a scheme not listed gets only itself.
struct Needs {
    std::string_view scheme;
    std::string_view protocols;
};
constexpr std::array<Needs, 3> kNetworkProtocols = {{
    {"http", "http,tcp"},
    {"https", "https,tls,tcp,crypto"},
    {"rtsp", "rtsp,rtp,udp,tcp"},
}};

// Demuxers that open the sources their input names.
constexpr std::array<std::string_view, 7> kNamingDemuxers = {"hls",  "dash",   "sdp", "rtp",
                                                             "rtsp", "concat", "imf"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::string_view entry : names)
        if (entry == name) return true;
    return false;
}

}  // namespace

std::string scheme_of(std::string_view location) {
    const std::size_t length = location.find_first_not_of(kSchemeCharacters);
    if (length == std::string_view::npos) return {};
    const bool colon = location[length] == ':';
    // "subfile,,start,N,end,M,:path" names its scheme before a comma.
    const bool subfile = location.substr(0, 8) == "subfile," &&
                         location.find(':', length + 1) != std::string_view::npos;
    if (!colon && !subfile) return {};
    return std::string(location.substr(0, length));
}

SourceRule rule_for(std::string_view location) {
    SourceRule rule;
    const std::string scheme = scheme_of(location);
    // "crypto+https:" is FFmpeg's crypto protocol over https.
    const std::string_view base = std::string_view(scheme).substr(0, scheme.find('+'));
    if (scheme.empty() || base == "file") {
        rule.protocols = "file";
        return rule;
    }
    if (listed(kRefusedSchemes, base)) {
        rule.kind = SourceRule::Kind::refused;
        rule.refusal = "'" + scheme + ":' sources are not played: a source is a local file or " +
                       "a network URL";
        return rule;
    }
    rule.kind = SourceRule::Kind::network;
    rule.protocols = scheme;
    for (const Needs& needs : kNetworkProtocols)
        if (needs.scheme == scheme) rule.protocols = needs.protocols;
    return rule;
}

bool names_other_sources(std::string_view names) {
    while (!names.empty()) {
        const std::size_t comma = names.find(',');
        if (listed(kNamingDemuxers, names.substr(0, comma))) return true;
        if (comma == std::string_view::npos) break;
        names.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace video
