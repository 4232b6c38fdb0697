#include "probe_library.h"

#include <thread>

namespace {

// Not exported: with any function marked for export, the linker exports
// nothing else.
int addUnmarked(int a, int b) { return a + b; }

}  // namespace

extern "C" int ZevrinProbe_Add(int a, int b) { return addUnmarked(a, b); }

extern "C" int ZevrinProbe_CallBackFromThread(int count, ZevrinProbeCallback callback, void* userData) {
    try {
        std::thread worker([=] {
            for (int i = 1; i <= count; ++i) callback(i, userData);
        });
        worker.join();
        return 0;
    } catch (...) {
        return -1;
    }
}
