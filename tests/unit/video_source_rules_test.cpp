/*
 * Checks the sorting of source locations and demuxer names on plain strings. scheme_of yields the
 * scheme, rule_for a kind with the protocols to allow or the text of a refusal, and
 * names_other_sources a verdict on a demuxer's name list. Demuxer::open in video/decoder.cpp acts
 * on the last two and hands the protocols to FFmpeg as its protocol_whitelist.
 */
#include <gtest/gtest.h>

#include <string>

#include "video/source_rules.hpp"

using video::names_other_sources;
using video::rule_for;
using video::scheme_of;
using video::SourceRule;

TEST(VideoSourceRules, TheSchemeIsWhatFFmpegReadsBeforeTheColon) {
    EXPECT_EQ(scheme_of("clip.mp4"), "");
    EXPECT_EQ(scheme_of("/home/me/a:b.mp4"), "");  // a path before any scheme character
    EXPECT_EQ(scheme_of("holiday 1:2.mp4"), "");   // a space ends the scheme characters
    EXPECT_EQ(scheme_of("http://127.0.0.1/x"), "http");
    EXPECT_EQ(scheme_of("crypto+https://h/x"), "crypto+https");
    // The options between the first comma and the colon are left out of the scheme.
    EXPECT_EQ(scheme_of("subfile,,start,0,end,9,:clip.ts"), "subfile");
    // Without a colon, a comma makes no scheme.
    EXPECT_EQ(scheme_of("subfile,clip.ts"), "");
    EXPECT_EQ(scheme_of(""), "");
}

TEST(VideoSourceRules, LocalPathsAreReadAsFilesOnly) {
    for (const char* location : {"clip.mp4", "/tmp/a:b.mkv", "file:clip.mp4", "file:/tmp/x"}) {
        const SourceRule rule = rule_for(location);
        EXPECT_EQ(rule.kind, SourceRule::Kind::local) << location;
        EXPECT_EQ(rule.protocols, "file") << location;
    }
}

TEST(VideoSourceRules, ANetworkURLUsesOnlyTheProtocolsOfItsScheme) {
    // http and https connect through tcp, and FFmpeg applies the whitelist to that inner
    // connection too, so the carrying protocols must stand beside the scheme.
    const struct {
        const char* location;
        const char* protocols;
    } cases[] = {
        {"http://127.0.0.1:8000/clip.mp4", "http,tcp"},
        {"https://example.org/clip.mp4", "https,tls,tcp,crypto"},
        {"rtsp://127.0.0.1/live", "rtsp,rtp,udp,tcp"},
        {"tcp://127.0.0.1:9000", "tcp"},
        {"udp://127.0.0.1:9000", "udp"},
        {"async:clip.mp4", "async"},  // its own only: it reaches no file through another
    };
    for (const auto& c : cases) {
        const SourceRule rule = rule_for(c.location);
        EXPECT_EQ(rule.kind, SourceRule::Kind::network) << c.location;
        EXPECT_EQ(rule.protocols, c.protocols) << c.location;
    }
}

TEST(VideoSourceRules, PrefixesThatReadOtherInputAreRefusedByName) {
    const struct {
        const char* location;
        const char* prefix;
    } cases[] = {
        {"pipe:0", "'pipe:'"},
        {"fd:3", "'fd:'"},
        {"data:video/mp4;base64,AAAA", "'data:'"},
        {"concat:a.ts|b.ts", "'concat:'"},
        {"subfile,,start,0,end,9,:clip.ts", "'subfile:'"},
        {"cache:http://h/x", "'cache:'"},
        {"crypto:clip.ts", "'crypto:'"},
        {"crypto+http://h/x", "'crypto+http:'"},
    };
    for (const auto& c : cases) {
        const SourceRule rule = rule_for(c.location);
        EXPECT_EQ(rule.kind, SourceRule::Kind::refused) << c.location;
        EXPECT_EQ(rule.protocols, "") << c.location;
        // Demuxer::open throws this text as its reason: the prefix shows the whole scheme,
        // crypto+http included, but not subfile's options.
        EXPECT_EQ(rule.refusal, std::string(c.prefix) +
                                    " sources are not played: a source is a local file or a "
                                    "network URL")
            << c.location;
    }
}

TEST(VideoSourceRules, DemuxersThatOpenTheSourcesTheirInputNamesAreKnownByAnyOfTheirNames) {
    for (const char* names : {"hls", "dash", "sdp", "rtp", "rtsp", "concat", "imf", "x,hls"})
        EXPECT_TRUE(names_other_sources(names)) << names;
    // Entries match whole: webm_dash_manifest contains dash and rtp_x begins with rtp, yet neither
    // counts. Empty entries match nothing.
    for (const char* names : {"mov,mp4,m4a,3gp,3g2,mj2", "mpegts", "matroska,webm",
                              "webm_dash_manifest", "rtp_x", "", ","})
        EXPECT_FALSE(names_other_sources(names)) << names;
}
