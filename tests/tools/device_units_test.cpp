// The device's building blocks: digest, packet and description layout,
// ADTS header, request parsing and setting checks.
#include <gtest/gtest.h>

#include <string>

#include "tools/device/adts.h"
#include "tools/device/request.h"
#include "tools/device/sha256.h"
#include "tools/device/stream_packet.h"

namespace zevrin::device {
namespace {

// Feeds the text to the hasher in pieces of `piece` bytes, the last one shorter. An empty text
// makes no update call, so finishHex alone must give the empty digest.
std::string Digest(const std::string& text, size_t piece) {
    Sha256 h;
    for (size_t i = 0; i < text.size(); i += piece) h.update(text.data() + i, std::min(piece, text.size() - i));
    return h.finishHex();
}

TEST(Sha256, KnownDigestsWhateverThePieces) {
    struct Case {
        std::string text;
        const char* hex;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        // 63, 64 and 65 put piece boundaries just before, on and after 64-byte block edges. 1 and
        // 100000 are the extremes; the latter is a single call for every text but the million-byte
        // one.
        for (size_t piece : {size_t(1), size_t(63), size_t(64), size_t(65), size_t(100000)}) {
            EXPECT_EQ(Digest(c.text, piece), c.hex) << c.text.size() << " bytes in pieces of " << piece;
        }
    }
}

TEST(StreamPacket, HeaderIsLittleEndianWithTypeAndFlags) {
    std::vector<uint8_t> out;
    const uint8_t payload[3] = {7, 8, 9};
    stream_packet::AppendPacket(out, {.type = 1, .sequence = 0x01020304, .timestamp = 0x1122334455667788ull}, payload);
    // The magic comes first, then type 1 as 0x13 in byte 4, three zero bytes, payload length 3,
    // sequence and timestamp, each low byte first, and finally the payload.
    const std::vector<uint8_t> expected = {0x20, 0x05, 0x16, 0x20, 0x13, 0,    0,    0,    3,    0,    0, 0, 0x04, 0x03,
                                           0x02, 0x01, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 7, 8, 9};
    EXPECT_EQ(out, expected);
}

TEST(StreamPacket, DescriptionPayloadPacksAudioBits) {
    StreamDescription d;
    d.hasVideo = 1;
    d.width = 1920;
    d.height = 1080;
    d.videoCodec = 1;
    d.sampleRate = 48000;
    d.audioWord = 128;
    d.audioCodec = 2;
    d.audioBits = 16;
    d.channelMode = 1;
    // Width 1920 is 0x0780, height 1080 is 0x0438 and sample rate 48000 is 0xBB80; each is stored
    // low byte first.
    const std::vector<uint8_t> expected = {1, 0, 0,    0,    0x80, 0x07, 0x38,        0x04, 1, 0,
                                           0, 0, 0x80, 0xBB, 128,  0,    0x02 | 0x00, 0x05, 0, 0};
    // 2 | 16 << 4 | 1 << 10 = 0x0502
    EXPECT_EQ(stream_packet::EncodeDescription(ToStreamInfo(d)), expected);
}

TEST(Adts, HeaderCarriesProfileRateChannelsAndLength) {
    std::vector<uint8_t> out;
    const uint8_t raw[10] = {};
    // Ten payload bytes plus a 7-byte header without CRC give 17.
    AppendAdtsFrame(out, raw, sizeof raw, 2, 48000, 2);
    ASSERT_EQ(out.size(), 17u);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xF1);
    EXPECT_EQ(out[2], (1 << 6) | (3 << 2));  // AAC LC, 48 kHz
    EXPECT_EQ(out[3] >> 6, 2);               // two channels
    // The 13-bit frame length spans the low two bits of byte 3, all of byte 4 and the top three
    // bits of byte 5, and it counts the header.
    const int length = ((out[3] & 3) << 11) | (out[4] << 3) | (out[5] >> 5);
    EXPECT_EQ(length, 17);
}

TEST(RequestHeader, ParsesTheClientsRequests) {
    std::string error;
    auto play = ParseRequestHeader(
        "PLAY HDMI/1.0\r\nAUTHORIZATION: BASIC \r\nSTREAM:0\r\nTRANSPORT:1\r\nRPORT:30001\r\nCONTENT-LENGTH:0", error);
    ASSERT_TRUE(play) << error;
    EXPECT_EQ(play->command, "PLAY");
    EXPECT_EQ(play->transport, 1);
    EXPECT_EQ(play->rport, 30001);
    // 2147483647 is the largest int32 and is accepted; the bad list below has 2147483648, one past
    // it.
    auto upgrade = ParseRequestHeader("UPGRADE HDMI/1.0\r\nAUTHORIZATION: BASIC \r\nCONTENT-LENGTH:2147483647", error);
    ASSERT_TRUE(upgrade) << error;
    EXPECT_EQ(upgrade->contentLength, 2147483647);
    // Refused: empty text, no protocol tag, another protocol, an empty command, a port above
    // 65535, transport 2 and a length past int32.
    for (const char* bad : {"", "PLAY", "PLAY HTTP/1.0", " HDMI/1.0", "PLAY HDMI/1.0\r\nRPORT:70000",
                            "PLAY HDMI/1.0\r\nTRANSPORT:2", "X HDMI/1.0\r\nCONTENT-LENGTH:2147483648"}) {
        EXPECT_FALSE(ParseRequestHeader(bad, error)) << bad;
    }
}

TEST(Settings, VideoKeysAreCheckedBeforeAnyIsApplied) {
    struct Case {
        std::string body;
        bool accepted;
    } cases[] = {
        {"CODEC=1\r\nWIDTH=1280\r\nHEIGHT=720\r\n", true},
        {"WIDTH=1280\r\nHEIGHT=721\r\n", false},  // odd
        {"WIDTH=8\r\n", false},
        {"FRAMERATE=0\r\n", false},
        {"KEYGOP=abc\r\n", false},
        {"CODEC=2\r\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        VideoSettings v;
        // ApplyVideoKeys returns an empty string on success and an error text otherwise.
        const std::string error = ApplyVideoKeys(ParseKeyValues(c.body), v);
        EXPECT_EQ(error.empty(), c.accepted) << c.body << error;
        if (!c.accepted) {
            // HEIGHT=721 is refused while WIDTH=1280 in the same body is valid, so equality with
            // default settings shows that nothing was applied before the check.
            EXPECT_EQ(v, VideoSettings{}) << "a refused body changes nothing: " << c.body;
        }
    }
}

}  // namespace
}  // namespace zevrin::device
