// The picture and window sizes the render benchmarks run: 720p and 1080p
// pictures into the rectangles real windows give, odd widths included.
#pragma once

#include <benchmark/benchmark.h>

namespace zevrin::bench {

inline constexpr int kPictureSizes[][2] = {{1280, 720}, {1920, 1080}};
// {0, 0} stands for the picture's own size.
inline constexpr int kWindowSizes[][2] = {{839, 472}, {1917, 1079}, {1000, 560}, {0, 0}, {480, 270}};

// Arguments: picture width, height, window width, height.
inline void AddRenderSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"pw", "ph", "ww", "wh"});
    for (const auto& picture : kPictureSizes) {
        for (const auto& window : kWindowSizes) {
            const bool own = window[0] == 0;
            b->Args({picture[0], picture[1], own ? picture[0] : window[0], own ? picture[1] : window[1]});
        }
    }
}

}  // namespace zevrin::bench
