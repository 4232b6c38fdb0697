#include "whep_offer.h"

#include <map>
#include <sstream>
#include <vector>

namespace zevrin::gateway {
namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The value of `key` in an fmtp parameter list ("a=1;b=2"), empty if absent.
std::string FmtpValue(const std::string& params, const std::string& key) {
    std::istringstream in(params);
    std::string item;
    while (std::getline(in, item, ';')) {
        const size_t start = item.find_first_not_of(' ');
        const size_t eq = item.find('=');
        if (start == std::string::npos || eq == std::string::npos) continue;
        if (Lower(item.substr(start, eq - start)) == key) return item.substr(eq + 1);
    }
    return {};
}

}  // namespace

WhepOffer ParseWhepOffer(const std::string& sdp) {
    WhepOffer offer;
    bool video = false;
    bool audio = false;
    bool sawVideo = false;
    std::vector<int> order;    // payload types of the video m-line, preferred first
    std::map<int, bool> h264;  // payload type: is H264/90000
    std::map<int, std::string> fmtp;
    std::istringstream in(sdp);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("m=", 0) == 0) {
            audio = !offer.audio && line.rfind("m=audio ", 0) == 0;  // the first audio m-line is served
            offer.audio = offer.audio || audio;
            video = !sawVideo && line.rfind("m=video ", 0) == 0;  // so is the first video one
            if (!video) continue;
            sawVideo = true;
            std::istringstream m(line.substr(2));
            std::string kind, port, proto, pt;
            m >> kind >> port >> proto;
            while (m >> pt) order.push_back(std::atoi(pt.c_str()));
            continue;
        }
        if (audio && line.rfind("a=rtpmap:", 0) == 0) {
            const int pt = std::atoi(line.c_str() + 9);
            const size_t space = line.find(' ');
            const std::string format = space == std::string::npos ? "" : Lower(line.substr(space + 1));
            int* slot = format == "opus/48000/2" ? &offer.opusPayload
                        : format == "pcmu/8000"  ? &offer.pcmuPayload
                        : format == "pcma/8000"  ? &offer.pcmaPayload
                                                 : nullptr;
            if (slot != nullptr && *slot < 0) *slot = pt;
            continue;
        }
        if (!video) continue;
        if (line.rfind("a=rtpmap:", 0) == 0) {
            const int pt = std::atoi(line.c_str() + 9);
            const size_t space = line.find(' ');
            if (space != std::string::npos) h264[pt] = Lower(line.substr(space + 1)) == "h264/90000";
        } else if (line.rfind("a=fmtp:", 0) == 0) {
            const int pt = std::atoi(line.c_str() + 7);
            const size_t space = line.find(' ');
            if (space != std::string::npos) fmtp[pt] = line.substr(space + 1);
        }
    }
    if (!sawVideo) {
        offer.error = "the offer has no video m-line";
        return offer;
    }
    for (int pt : order) {
        if (!h264[pt] || FmtpValue(fmtp[pt], "packetization-mode") != "1") continue;
        offer.h264Payload = pt;
        offer.profileLevelId = Lower(FmtpValue(fmtp[pt], "profile-level-id"));
        return offer;
    }
    offer.error = "the offer takes no H.264 video with packetization-mode=1";
    return offer;
}

}  // namespace zevrin::gateway
