// The owner for memory from av_malloc (aligned for FFmpeg's vector code),
// apart from the codec owners so that it pulls in libavutil only.
#pragma once

#include <memory>

extern "C" {
#include <libavutil/mem.h>
}

namespace zevrin {

struct AvMemoryFree {
    void operator()(void* memory) const { av_free(memory); }
};

template <class T>
using AvMemoryPtr = std::unique_ptr<T, AvMemoryFree>;

}  // namespace zevrin
