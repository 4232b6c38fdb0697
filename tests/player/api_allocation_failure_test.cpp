// Allocation failures inside the player: every allocation that opening a
// player makes is made to fail once, in turn, and one while decoding. No
// exception may leave the C boundary or a thread (it would end the process),
// and a failed open leaves nothing behind: no allocation and no thread.
//
// This program replaces the global operator new with one that can be told
// to fail; it is a program of its own so that no other test runs under it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "api_test_media.h"
#include "player/player_object.h"
#include "zevrin/playsdk.h"

namespace {

std::atomic<long> allocationsBeforeFailure{-1};  // -1: never fail
std::atomic<long> liveAllocations{0};

}  // namespace

void* operator new(std::size_t size) {
    if (allocationsBeforeFailure.load() >= 0 && allocationsBeforeFailure.fetch_sub(1) == 0) throw std::bad_alloc();
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) throw std::bad_alloc();
    ++liveAllocations;
    return memory;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // this operator new allocates with malloc
void operator delete(void* memory) noexcept {
    if (memory == nullptr) return;
    --liveAllocations;
    std::free(memory);
}
#pragma GCC diagnostic pop

void operator delete(void* memory, std::size_t) noexcept { operator delete(memory); }

// The other forms go through the two above (a sanitizer's runtime would
// otherwise serve them itself).
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept { return operator new(size, nothrow); }
void operator delete[](void* memory) noexcept { operator delete(memory); }
void operator delete[](void* memory, std::size_t) noexcept { operator delete(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { operator delete(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { operator delete(memory); }

namespace zevrin::test {
namespace {

const bool kSoundToNowhere = [] {
    setenv("SDL_AUDIODRIVER", "disk", 0);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
    return true;
}();

TEST(PlayerAllocationFailure, EveryFailingAllocationInOpenLeavesNothingBehind) {
    TestWindow window(320, 240);
    if (!window.ok()) GTEST_SKIP() << "no X display";
    const VideoParams video{352, 288, 0};
    const AudioParams audio{48000, 0, 2, 16, 1};
    // One open and close first: libraries that allocate once per process do it now.
    HDMI_PLAYSDK_ClosePlayer(HDMI_PLAYSDK_OpenPlayer(window.handle(), &video, &audio));

    int failedOpens = 0;
    for (long failing = 0;; ++failing) {
        SCOPED_TRACE("allocation " + std::to_string(failing) + " fails");
        const long before = liveAllocations.load();
        allocationsBeforeFailure = failing;
        PlayerHandle player = HDMI_PLAYSDK_OpenPlayer(window.handle(), &video, &audio);
        const bool failureMade = allocationsBeforeFailure.load() < 0;
        allocationsBeforeFailure = -1;
        if (player != nullptr) {
            HDMI_PLAYSDK_ClosePlayer(player);
        } else {
            ++failedOpens;
        }
        EXPECT_EQ(liveAllocations.load(), before);
        EXPECT_EQ(CountThreadsNamed("zevrin-decode"), 0);
        if (!failureMade) break;  // the open made fewer allocations: each has failed once
    }
    EXPECT_GT(failedOpens, 0);
    RecordProperty("failed_opens", failedOpens);
}

// The decode worker's first allocation (its copy of the first frame) fails:
// that frame is dropped, the worker goes on and shows the next one.
TEST(PlayerAllocationFailure, FailingAllocationWhileDecodingDropsOnlyThatFrame) {
    TestWindow window(320, 240);
    if (!window.ok()) GTEST_SKIP() << "no X display";
    const auto units = EncodeSolidH264("red", 352, 288, 2);
    ASSERT_EQ(units.size(), 2u);
    const VideoParams video{352, 288, 0};
    PlayerHandle player = HDMI_PLAYSDK_OpenPlayer(window.handle(), &video, nullptr);
    ASSERT_NE(player, nullptr);
    allocationsBeforeFailure = 0;
    FrameInfo first{FRAME_TYPE_KEY, static_cast<int32_t>(units[0].size()), 0, 0, units[0].data()};
    ASSERT_EQ(HDMI_PLAYSDK_WriteFrame(player, &first), 0);
    for (int i = 0; i < 500 && allocationsBeforeFailure.load() >= 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LT(allocationsBeforeFailure.load(), 0) << "the worker made no allocation";
    allocationsBeforeFailure = -1;
    FrameInfo second{FRAME_TYPE_KEY, static_cast<int32_t>(units[1].size()), 0, 0, units[1].data()};
    ASSERT_EQ(HDMI_PLAYSDK_WriteFrame(player, &second), 0);
    for (int i = 0; i < 500 && player->picturesShown == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(player->picturesShown.load(), 1u);
    HDMI_PLAYSDK_ClosePlayer(player);
}

}  // namespace
}  // namespace zevrin::test
