// The owner for libswscale's scaler, apart from the codec owners so that a
// target that scales links libswscale and nothing more.
#pragma once

#include <memory>

extern "C" {
#include <libswscale/swscale.h>
}

namespace zevrin {

struct SwsContextFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextFree>;

}  // namespace zevrin
