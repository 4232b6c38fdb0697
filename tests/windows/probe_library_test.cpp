// The probe DLL loaded by a program the way applications will load ours:
// found beside the program, its plain C functions callable, its thread
// calling back into the program.
#include "probe_library.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct Calls {
    std::vector<int> values;
    std::vector<std::thread::id> threads;
};

void record(int value, void* userData) {
    auto* calls = static_cast<Calls*>(userData);
    calls->values.push_back(value);
    calls->threads.push_back(std::this_thread::get_id());
}

TEST(ProbeLibrary, CallsIntoTheDll) { EXPECT_EQ(ZevrinProbe_Add(40, 2), 42); }

TEST(ProbeLibrary, CallsBackFromItsOwnThread) {
    Calls calls;
    ASSERT_EQ(ZevrinProbe_CallBackFromThread(3, record, &calls), 0);
    EXPECT_EQ(calls.values, (std::vector<int>{1, 2, 3}));
    ASSERT_EQ(calls.threads.size(), 3u);
    EXPECT_NE(calls.threads[0], std::this_thread::get_id());
}

}  // namespace
