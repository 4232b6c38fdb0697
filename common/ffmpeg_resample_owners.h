// Owners for libswresample's resampler and for a channel layout, apart from
// the codec owners so that a target that resamples links libswresample and
// nothing more.
#pragma once

#include <memory>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace zevrin {

struct SwrContextFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};

using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextFree>;

// A channel layout that releases what it holds (a custom order's map) when
// it goes or is replaced.
class ChannelLayout {
public:
    ChannelLayout() = default;
    ~ChannelLayout() { av_channel_layout_uninit(&layout_); }
    ChannelLayout(const ChannelLayout&) = delete;
    ChannelLayout& operator=(const ChannelLayout&) = delete;

    // 0 on success, a negative AVERROR otherwise (the layout is then empty).
    int CopyFrom(const AVChannelLayout& other) {
        av_channel_layout_uninit(&layout_);
        return av_channel_layout_copy(&layout_, &other);
    }
    int FromMask(uint64_t mask) {
        av_channel_layout_uninit(&layout_);
        return av_channel_layout_from_mask(&layout_, mask);
    }
    const AVChannelLayout& Get() const { return layout_; }
    AVChannelLayout& Get() { return layout_; }  // for calls that take it non-const but only read it

private:
    AVChannelLayout layout_{};
};

}  // namespace zevrin
