// The recording tests' common verdict on a media file, for GoogleTest: both
// tracks there with the expected codecs, every packet decoded, nothing
// FFmpeg complained about.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "media_report.h"

namespace zevrin::test {

inline void ExpectCleanTracks(const MediaReport& r, const std::string& video, const std::string& audio) {
    ASSERT_TRUE(r.opened) << r.summary();
    const TrackReport* v = r.video();
    const TrackReport* a = r.audio();
    ASSERT_NE(v, nullptr) << r.summary();
    ASSERT_NE(a, nullptr) << r.summary();
    EXPECT_EQ(v->codec, video) << r.summary();
    EXPECT_EQ(a->codec, audio) << r.summary();
    EXPECT_GT(v->packets, 0) << r.summary();
    EXPECT_EQ(v->decoded, v->packets) << r.summary();
    EXPECT_EQ(v->decodeErrors, 0) << r.summary();
    EXPECT_GT(a->decoded, 0) << r.summary();
    EXPECT_EQ(a->decodeErrors, 0) << r.summary();
    EXPECT_TRUE(r.complaints.empty()) << r.summary();
}

}  // namespace zevrin::test
