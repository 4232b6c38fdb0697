// The WHEP side's parts that need no browser: what an offer allows, and
// which requests reach the endpoints (with their CORS headers).
#include <gtest/gtest.h>

#include <string>

#include "video_rate.h"
#include "web_routes.h"
#include "whep_audio.h"
#include "whep_offer.h"
#include "whep_routes.h"

namespace zevrin::gateway {
namespace {

// A Chromium-like video m-line: VP8 first, then H.264 in several forms.
const std::string kChromiumVideo =
    "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111 0\r\na=rtpmap:111 opus/48000/2\r\na=rtpmap:0 PCMU/8000\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96 102 104 106\r\n"
    "a=rtpmap:96 VP8/90000\r\n"
    "a=rtpmap:102 H264/90000\r\na=fmtp:102 level-asymmetry-allowed=1;packetization-mode=0;profile-level-id=42001f\r\n"
    "a=rtpmap:104 H264/90000\r\na=fmtp:104 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42E01F\r\n"
    "a=rtpmap:106 H264/90000\r\na=fmtp:106 packetization-mode=1;profile-level-id=64001f\r\n";

// One row of the offer table: the SDP handed to ParseWhepOffer and what must come back. When no
// H.264 format is chosen, the expected payload is -1 and the expected profile is "".
struct OfferCase {
    const char* what;
    std::string sdp;
    int payload;
    // Compared exactly with offer.profileLevelId. In the first row the offer says 42E01F and the
    // row expects 42e01f, so the parser is required to lowercase the value.
    const char* profile;
    const char* error;  // part of the error, "" when answered
};

// gtest calls this overload to print the parameter, so failure messages show the description
// instead of the whole SDP.
void PrintTo(const OfferCase& c, std::ostream* out) { *out << c.what; }

class WhepOfferCases : public testing::TestWithParam<OfferCase> {};

// Payload and profile are checked on every row, the refused ones included, so a failed parse must
// still leave them at -1 and "".
TEST_P(WhepOfferCases, PicksTheFirstH264InPacketizationMode1) {
    const OfferCase& c = GetParam();
    const WhepOffer offer = ParseWhepOffer(c.sdp);
    EXPECT_EQ(offer.h264Payload, c.payload) << c.what;
    EXPECT_EQ(offer.profileLevelId, c.profile) << c.what;
    // An empty error field means the offer must be accepted with no error text. Otherwise only a
    // fragment is searched for, so the wording around it may change.
    if (*c.error == '\0') {
        EXPECT_EQ(offer.error, "") << c.what;
    } else {
        EXPECT_NE(offer.error.find(c.error), std::string::npos) << c.what << ": " << offer.error;
    }
}

// First row traced: the video m-line lists 96, 102, 104 and 106. 96 is VP8 and 102 is H.264 in
// packetization-mode 0, so 104 is the first H.264 format in mode 1 and is picked with its profile
// lowercased. In the second row, 110 wins over 109 because it comes first on the m-line, and its
// fmtp has a space after ';'. An H.264 rtpmap with no fmtp counts as mode 0 and is refused.
INSTANTIATE_TEST_SUITE_P(
    Offers, WhepOfferCases,
    testing::Values(OfferCase{"mode 0 and an audio H264-like line are passed over", kChromiumVideo, 104, "42e01f", ""},
                    OfferCase{"the m-line's order decides, not the rtpmap's",
                              "m=video 9 RTP/SAVPF 110 109\na=rtpmap:109 H264/90000\na=fmtp:109 packetization-mode=1\n"
                              "a=rtpmap:110 h264/90000\na=fmtp:110 profile-level-id=4d001f; packetization-mode=1\n",
                              110, "4d001f", ""},
                    OfferCase{"only VP8", "m=video 9 RTP/SAVPF 96\na=rtpmap:96 VP8/90000\n", -1, "", "no H.264"},
                    OfferCase{"H.264 without fmtp (mode 0)", "m=video 9 RTP/SAVPF 97\na=rtpmap:97 H264/90000\n", -1, "",
                              "packetization-mode=1"},
                    OfferCase{"audio only", "m=audio 9 RTP/SAVPF 0\na=rtpmap:0 PCMU/8000\n", -1, "", "no video"},
                    OfferCase{"not SDP at all", "hello", -1, "", "no video"}));

// The audio formats come from the audio m-line of the same SDP. Opus is 111 and PCMU is 0. No PCMA
// rtpmap is listed, so its payload stays -1.
TEST(WhepOffer, AudioFormatsOfTheFirstAudioMLine) {
    const WhepOffer offer = ParseWhepOffer(kChromiumVideo);
    EXPECT_TRUE(offer.audio);
    EXPECT_EQ(offer.opusPayload, 111);
    EXPECT_EQ(offer.pcmuPayload, 0);
    EXPECT_EQ(offer.pcmaPayload, -1);
}

// One row for ChooseWhepAudio: the device's audio format, which of PCMU and Opus the offer
// carries, the summary expected, and a fragment of the pipeline branch expected.
struct AudioCase {
    AudioCodec codec;
    int rate;
    int channels;
    bool offerPcmu;
    bool offerOpus;
    const char* summary;
    const char* payloader;  // in the branch; "" when there is none
};

// Test names show the case, not the record's bytes (which hold pointers).
void PrintTo(const AudioCase& c, std::ostream* out) { *out << c.summary; }

class WhepAudioCases : public testing::TestWithParam<AudioCase> {};

// The offer is built by hand: PCMU gets payload 0 and Opus gets 111 when offered, otherwise -1,
// and offer.audio is set when either one is present.
TEST_P(WhepAudioCases, PassesG711ThroughWhenItCanAndOpusOtherwise) {
    const AudioCase& c = GetParam();
    StreamFormat device;
    device.audioCodec = c.codec;
    device.sampleRate = c.rate;
    device.channels = c.channels;
    WhepOffer offer;
    offer.audio = c.offerPcmu || c.offerOpus;
    offer.pcmuPayload = c.offerPcmu ? 0 : -1;
    offer.opusPayload = c.offerOpus ? 111 : -1;
    const WhepAudio audio = ChooseWhepAudio(device, offer);
    EXPECT_EQ(audio.summary, c.summary);
    // Rows whose summary is "none" must produce no branch at all, not an empty pipeline fragment.
    if (*c.payloader == '\0') {
        EXPECT_EQ(audio.branch, "");
    } else {
        EXPECT_NE(audio.branch.find(c.payloader), std::string::npos) << audio.branch;
        // Any branch that is produced must read from the appsrc named audio, whether it passes
        // G.711 through or encodes Opus.
        EXPECT_NE(audio.branch.find("appsrc name=audio"), std::string::npos) << audio.branch;
    }
}

// Traced: mu-law at 8000 Hz mono with PCMU offered is paid out as pt=0 unchanged. Without PCMU it
// goes through mulawdec and out as Opus. A-law at 16000 Hz can only go out as Opus. Mu-law at
// 16000 Hz stereo with only PCMU offered gets nothing, because there is no Opus to fall back to.
// AAC always becomes Opus. A device with no audio codec gets "none" even when both are offered.
INSTANTIATE_TEST_SUITE_P(
    Devices, WhepAudioCases,
    testing::Values(AudioCase{AudioCodec::G711MuLaw, 8000, 1, true, true, "G.711 as PCMU", "rtppcmupay pt=0"},
                    AudioCase{AudioCodec::G711MuLaw, 8000, 1, false, true, "G.711 as Opus", "mulawdec"},
                    AudioCase{AudioCodec::G711ALaw, 16000, 1, false, true, "G.711 as Opus", "alawdec"},
                    AudioCase{AudioCodec::G711MuLaw, 16000, 2, true, false, "none", ""},
                    AudioCase{AudioCodec::Aac, 48000, 2, true, true, "AAC as Opus", "rtpopuspay pt=111"},
                    AudioCase{AudioCodec::Aac, 48000, 2, false, false, "none", ""},  // picture-only offer
                    AudioCase{AudioCodec::None, 0, 0, true, true, "none", ""}));

// A request's method, path and content type, with the status WebRoute must answer.
struct RouteCase {
    const char* method;
    const char* path;
    const char* contentType;
    unsigned status;
};

// The content type is printed as "-" when it is null.
void PrintTo(const RouteCase& c, std::ostream* out) {
    *out << c.method << ' ' << c.path << ' ' << (c.contentType != nullptr ? c.contentType : "-");
}

class WhepRouteCases : public testing::TestWithParam<RouteCase> {};

// Requests that are refused before any WebRTC is set up.
TEST_P(WhepRouteCases, RefusesWhatIsNoOffer) {
    const RouteCase& c = GetParam();
    WhepRoutes routes;
    // Only "hall" is registered, so any other device name must give 404. Its callback does
    // nothing.
    routes.add("hall", std::make_shared<WhepPath>("hall", false, [](const std::string&) {}));
    // Every request carries an Origin and a small SDP body, so each refusal must come from the
    // method, path, content type or state, not from an empty body.
    const HttpReply reply =
        WebRoute(routes, HttpRequest{c.method, c.path, c.contentType, "https://page.example", "v=0\r\n"});
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path;
}

INSTANTIATE_TEST_SUITE_P(Requests, WhepRouteCases,
                         testing::Values(RouteCase{"OPTIONS", "/hall/whep", "", 204},  // preflight, no device needed
                                         RouteCase{"OPTIONS", "/hall/whep/1-ab", "", 204},         //
                                         RouteCase{"POST", "/yard/whep", "application/sdp", 404},  // no such device
                                         RouteCase{"POST", "/hall/whep", "text/plain", 415},       // not an offer
                                         RouteCase{"GET", "/hall/whep", "", 405},                  //
                                         RouteCase{"POST", "/hall/whep", "application/sdp",
                                                   503},                                   // no stream described yet
                                         RouteCase{"DELETE", "/hall/whep/1-ab", "", 404},  // unknown session
                                         RouteCase{"PUT", "/hall/whep/1-ab", "", 405},     //
                                         RouteCase{"GET", "/hall/whepx", "", 404},         // not a WHEP path
                                         RouteCase{"GET", "/hall/whep/1/2", "", 404},      //
                                         RouteCase{"GET", "/", "", 200},                   // the device wall
                                         RouteCase{"POST", "/", "application/sdp", 405}));

TEST(WhepRoutes, CorsLetsAnotherOriginPostAndReadTheLocation) {
    WhepRoutes routes;
    // The same setup as the route table. Only a preflight is sent, so no session or stream is
    // needed.
    routes.add("hall", std::make_shared<WhepPath>("hall", false, [](const std::string&) {}));
    const HttpReply reply = WebRoute(routes, HttpRequest{"OPTIONS", "/hall/whep", "", "https://page.example", ""});
    // Returns the first header with that exact name, or "(none)", so a missing header shows up
    // readably in the EXPECT_EQ failure.
    auto header = [&](const std::string& name) {
        for (const auto& [n, v] : reply.headers) {
            if (n == name) return v;
        }
        return std::string("(none)");
    };
    // The page's origin is echoed back rather than a wildcard, together with credentials set to
    // true.
    EXPECT_EQ(header("Access-Control-Allow-Origin"), "https://page.example");
    EXPECT_EQ(header("Access-Control-Allow-Credentials"), "true");
    EXPECT_NE(header("Access-Control-Allow-Methods").find("DELETE"), std::string::npos);
    EXPECT_NE(header("Access-Control-Allow-Headers").find("Content-Type"), std::string::npos);
    // Location is exposed so the page's script can read the session URL that the POST answer
    // gives.
    EXPECT_EQ(header("Access-Control-Expose-Headers"), "Location");
    EXPECT_EQ(header("Accept-Post"), "application/sdp");
}

// What a transcoder is set to: the device's key-frame interval and bit rate,
// from its frames (25 a second here).
TEST(VideoRate, MeasuresKeyIntervalAndBitRate) {
    // Both measures report 0 until enough frames have been seen.
    VideoRate rate;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(rate.keyInterval(), 0);
    EXPECT_EQ(rate.kbps(), 0);
    // Traced: 81 frames, 40 ms apart, are 25 a second. Frames -5 to -1 are non-key, standing for
    // joining mid-interval. Key frames fall at i = 0, 30 and 60. 10000 bytes × 8 × 25 = 2,000,000
    // bit/s, which is 2000 kbit/s.
    for (int i = -5; i <= 75; ++i) {
        // Joined mid-interval; then a key frame every 30 pictures, 10000 bytes a picture: 2000 kbit/s.
        rate.add(i >= 0 && i % 30 == 0, 10000, start + std::chrono::milliseconds(40 * (i + 5)));
        // Until the key frame at i = 30 there has been a single key frame, and that alone gives no
        // interval. The partial run before i = 0 must not count as one either.
        if (i < 30) {
            EXPECT_EQ(rate.keyInterval(), 0) << i;
        }
    }
    EXPECT_EQ(rate.keyInterval(), 30);
    EXPECT_EQ(rate.kbps(), 2000);
}

}  // namespace
}  // namespace zevrin::gateway
