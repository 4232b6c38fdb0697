#include "player/video_renderer.h"
#include "zevrin/playsdk.h"

namespace zevrin {

Rect ComputeDestinationRect(int32_t clientWidth, int32_t clientHeight, int32_t stretchMode, int32_t pictureWidth,
                            int32_t pictureHeight) {
    if (stretchMode == StretchFill) return Rect{0, 0, clientWidth, clientHeight};

    double target;  // height to width
    if (stretchMode == Stretch4x3) {
        target = 0.75;
    } else if (stretchMode == Stretch16x9) {
        target = 0.5625;
    } else {
        // A picture without a usable size has no aspect of its own: fill.
        if (pictureWidth <= 0 || pictureHeight <= 0) return Rect{0, 0, clientWidth, clientHeight};
        target = static_cast<double>(pictureHeight) / static_cast<double>(pictureWidth);
    }

    // An area without width compares as infinitely (or, without height too,
    // undefinedly) tall: the comparison below is false either way.
    const bool areaTaller = clientWidth != 0 && target > static_cast<double>(clientHeight) / clientWidth;
    if (areaTaller) {
        const auto width = static_cast<int32_t>(clientHeight / target);
        const int32_t left = (clientWidth - width) / 2;
        return Rect{left, 0, left + width, clientHeight};
    }
    const auto height = static_cast<int32_t>(clientWidth * target);
    const int32_t top = (clientHeight - height) / 2;
    return Rect{0, top, clientWidth, top + height};
}

}  // namespace zevrin
