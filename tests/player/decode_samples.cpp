/*
 * Makes or finds the encoded sample files and splits them into frames the way the decoding tests
 * feed them. SampleBytes looks up a Sample's file name and ffmpeg arguments from
 * decode_sample_recipes.inc, then either runs ffmpeg into a temporary directory that lives as long
 * as the process, or, on Windows, reads the file from the directory ZEVRIN_DECODE_SAMPLES names.
 * The bytes are kept in a static map, so each sample is produced at most once per process.
 * SampleFrames picks the splitter: Annex B access units for H.264 and HEVC, ADTS frames for AAC,
 * and fixed 160-byte slices for G.711. PaddedFrame copies one frame and appends zeroed decoder
 * padding.
 */
#include "decode_samples.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zevrin::test {

namespace {

struct SampleRecipe {
    const char* file;
    const char* arguments;
};

// The included file expands ZEVRIN_DECODE_SAMPLE into one case per sample. The throw after the
// switch is reached only by a value that has no entry.
SampleRecipe RecipeOf(Sample sample) {
    switch (sample) {
#define ZEVRIN_DECODE_SAMPLE(name, file, arguments) \
    case Sample::name:                              \
        return {file, arguments};
#include "decode_sample_recipes.inc"
#undef ZEVRIN_DECODE_SAMPLE
    }
    throw std::logic_error("unknown sample");
}

#ifndef _WIN32
// A directory unique to this process. mkdtemp fills in the XXXXXX in place, which is why it gets
// the string's own buffer. The destructor removes the whole tree and ignores errors, so it never
// throws.
class SampleDir {
public:
    SampleDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zevrin-decode-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary directory");
        path_ = pattern;
    }
    ~SampleDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

#endif

// A file that cannot be opened gives an empty vector, because the stream iterator starts at end.
std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Positions of the NAL units' first header bytes and of their start codes.
struct NalUnit {
    size_t startCode;
    size_t header;
};

// Finds each 00 00 01 and widens it to a four-byte start code when a zero comes before it. For 00
// 00 00 01 65 the match is at i=1, giving startCode 0 and header 4. Adding 2 skips past the 01.
std::vector<NalUnit> FindNalUnits(const std::vector<uint8_t>& s) {
    std::vector<NalUnit> units;
    for (size_t i = 0; i + 3 <= s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            const size_t start = (i > 0 && s[i - 1] == 0) ? i - 1 : i;
            units.push_back({start, i + 3});
            i += 2;
        }
    }
    return units;
}

}  // namespace

#ifdef _WIN32
// Windows programs cannot run the build machine's ffmpeg: the samples were
// made before the tests (make_decode_samples.sh) into this folder.
const std::string& SampleDirectory() {
    // Read once on first use. Throws if the variable is unset or empty.
    static const std::string dir = [] {
        const char* given = std::getenv("ZEVRIN_DECODE_SAMPLES");
        if (given == nullptr || *given == '\0') throw std::runtime_error("ZEVRIN_DECODE_SAMPLES is not set");
        return std::string(given);
    }();
    return dir;
}

// Cached per sample. An empty read means the file is missing or empty, and either is an error.
const std::vector<uint8_t>& SampleBytes(Sample sample) {
    static std::map<Sample, std::vector<uint8_t>> read;
    auto found = read.find(sample);
    if (found != read.end()) return found->second;
    const std::string path = SampleDirectory() + "/" + RecipeOf(sample).file;
    std::vector<uint8_t> bytes = ReadWholeFile(path);
    if (bytes.empty()) throw std::runtime_error("no sample at " + path);
    return read[sample] = std::move(bytes);
}
#else
const std::string& SampleDirectory() {
    static SampleDir dir;
    return dir.path();
}

// The command runs through the shell, and only exit status 0 counts as success.
bool RunFfmpeg(const std::string& arguments) {
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments;
    return std::system(command.c_str()) == 0;
}

const std::vector<uint8_t>& SampleBytes(Sample sample) {
    static std::map<Sample, std::vector<uint8_t>> made;
    auto found = made.find(sample);
    if (found != made.end()) return found->second;
    const SampleRecipe recipe = RecipeOf(sample);
    const std::string path = SampleDirectory() + "/" + recipe.file;
    if (!RunFfmpeg(std::string(recipe.arguments) + " " + path)) throw std::runtime_error("ffmpeg failed");
    return made[sample] = ReadWholeFile(path);
}
#endif

// Groups NAL units into access units. Once a unit holds a picture, the next parameter set,
// delimiter or SEI, or the first slice of a new picture, closes it at that NAL's start code. A
// unit is marked key if any of its slices is IDR or IRAP.
std::vector<EncodedFrame> SplitAnnexB(const std::vector<uint8_t>& stream, bool hevc) {
    std::vector<EncodedFrame> frames;
    const std::vector<NalUnit> units = FindNalUnits(stream);
    size_t auStart = 0;
    bool auHasPicture = false;
    bool auKey = false;
    for (size_t n = 0; n < units.size(); ++n) {
        const size_t h = units[n].header;
        // HEVC reads the byte at h+2, so a NAL with fewer than three bytes left ends the scan.
        if (h + 3 > stream.size()) break;
        bool picture = false;
        bool firstOfPicture = false;
        bool startsUnit = false;  // parameter sets, delimiters and leading SEI open a new unit
        bool key = false;
        if (hevc) {
            // HEVC's type sits in bits 1 to 6 of the two-byte header. Types below 32 are slices,
            // 16 to 21 are IRAP, 32 to 35 are VPS, SPS, PPS and AUD, and 39 is prefix SEI.
            // first_slice_segment_in_pic_flag is the top bit after the header.
            const int type = (stream[h] >> 1) & 0x3f;
            picture = type < 32;
            firstOfPicture = picture && (stream[h + 2] & 0x80);
            startsUnit = (type >= 32 && type <= 35) || type == 39;
            key = type >= 16 && type <= 21;
        } else {
            // first_mb_in_slice is Exp-Golomb coded, and 0 is the single bit 1, so a set top bit
            // marks a picture's first slice.
            const int type = stream[h] & 0x1f;
            picture = type >= 1 && type <= 5;
            firstOfPicture = picture && (stream[h + 1] & 0x80);  // first_mb_in_slice == 0
            startsUnit = type == 6 || type == 7 || type == 8 || type == 9;
            key = type == 5;
        }
        if (auHasPicture && (startsUnit || firstOfPicture)) {
            frames.push_back({{stream.begin() + auStart, stream.begin() + units[n].startCode}, auKey});
            auStart = units[n].startCode;
            auHasPicture = false;
            auKey = false;
        }
        auHasPicture = auHasPicture || picture;
        auKey = auKey || key;
    }
    // The last access unit runs to the end of the stream.
    if (auHasPicture) frames.push_back({{stream.begin() + auStart, stream.end()}, auKey});
    return frames;
}

// Stops at a missing 0xFFF sync or a length that cannot be real. frame_length is 13 bits over
// bytes 3 to 5 and counts the header: 0x01, 0x20, 0x00 give 2048+256+0 = 2304.
std::vector<EncodedFrame> SplitAdts(const std::vector<uint8_t>& s) {
    std::vector<EncodedFrame> frames;
    size_t at = 0;
    while (at + 7 <= s.size() && s[at] == 0xff && (s[at + 1] & 0xf0) == 0xf0) {
        const size_t length = ((s[at + 3] & 0x03) << 11) | (s[at + 4] << 3) | (s[at + 5] >> 5);
        if (length < 7 || at + length > s.size()) break;
        frames.push_back({{s.begin() + at, s.begin() + at + length}, false});
        at += length;
    }
    return frames;
}

// The vector is zero-filled, so the padding is zeros, and length counts only the payload.
PaddedFrame::PaddedFrame(const std::vector<uint8_t>& payload, int32_t type)
    : bytes_(payload.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0) {
    std::copy(payload.begin(), payload.end(), bytes_.begin());
    frame_.type = type;
    frame_.length = static_cast<int32_t>(payload.size());
    // Points into bytes_, so get() is valid only while this object lives.
    frame_.data = bytes_.data();
}

std::vector<EncodedFrame> SampleFrames(Sample sample) {
    switch (sample) {
        case Sample::H264:
        case Sample::H264TooWide:
        case Sample::H264Solid:
            return SplitAnnexB(SampleBytes(sample), false);
        case Sample::Hevc:
        case Sample::HevcTooWide:
            return SplitAnnexB(SampleBytes(sample), true);
        case Sample::AacStereo:
        case Sample::AacMono:
            return SplitAdts(SampleBytes(sample));
        case Sample::Alaw:
        case Sample::Mulaw: {
            // 20 ms frames, as a G.711 device sends them
            constexpr size_t kFrameBytes = 160;
            const auto& bytes = SampleBytes(sample);
            std::vector<EncodedFrame> frames;
            // Trailing bytes short of a full frame are dropped.
            for (size_t at = 0; at + kFrameBytes <= bytes.size(); at += kFrameBytes) {
                frames.push_back({{bytes.begin() + at, bytes.begin() + at + kFrameBytes}, false});
            }
            return frames;
        }
    }
    return {};
}

}  // namespace zevrin::test
