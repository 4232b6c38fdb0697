// One live stream of the soak client, played the way the viewer plays it:
// a session of its own (so its events are told apart), a player opened on
// the first description into the stream's window and closed when the
// receive phase ends, every frame written to it. Only the public C APIs.
//
// Over UDP a description can be lost like any packet, and the device sends
// it only when a stream starts or its encoder changes: a phase whose
// description is lost would show nothing. So the last description known
// (at first the encoder settings read from the device) opens the player
// when frames come without one.
#pragma once

#include <atomic>
#include <cstdint>

#include "zevrin/netsdk.h"
#include "zevrin/playsdk.h"

namespace zevrin::soak {

class SoakStream {
public:
    // known: what the device's encoder settings say the stream is.
    SoakStream(const char* name, int32_t transport, const NetLoginInfo& device, void* window, const StreamInfo& known);
    ~SoakStream();
    SoakStream(const SoakStream&) = delete;
    SoakStream& operator=(const SoakStream&) = delete;

    bool Start();
    // StopPlay (the player is closed by onClosed) and Logout.
    void Stop();

    const char* name() const { return name_; }
    // Receive phases begun (event 2) and when the last one began (NowMs).
    int Started() const { return started_.load(); }
    int64_t LastStartedMs() const { return lastStartedMs_.load(); }
    uint64_t Frames() const { return frames_.load(); }
    uint64_t Losses() const { return losses_.load(); }
    int PlayersOpened() const { return playersOpened_.load(); }
    int PlayerFailures() const { return playerFailures_.load(); }
    // Players opened from the last description known, the phase's own lost.
    int OpenedWithoutDescription() const { return openedWithoutDescription_.load(); }
    // Bytes of the open player's frame store that frames have reached so
    // far (0 without a player): the store's data area is a ring allocated at
    // open and touched as frames fill it, so this part of the resident size
    // follows the stream's phase, not a leak.
    int64_t StoreBytesReached() const { return storeReached_.load(); }

private:
    static void OnEvent(NetSession*, int32_t event, void*, void* user);
    static int OnInfo(NetSession*, StreamSession*, const StreamInfo* info, void* user);
    static int OnFrame(NetSession*, StreamSession*, const FrameInfo* frame, void* user);
    static void OnClosed(NetSession*, StreamSession*, void* user);
    void OpenPlayer(const StreamInfo& info);
    void CountStored(int32_t length);

    const char* name_;
    int32_t transport_;
    void* window_;
    NetSession* session_ = nullptr;
    StreamSession* stream_ = nullptr;
    PlayerHandle player_ = nullptr;  // opened and closed on the stream's worker only
    StreamInfo lastInfo_;            // the worker's only
    std::atomic<int> started_{0};
    std::atomic<int64_t> lastStartedMs_{-1};
    std::atomic<uint64_t> frames_{0};
    std::atomic<uint64_t> losses_{0};
    std::atomic<int> playersOpened_{0};
    std::atomic<int> playerFailures_{0};
    std::atomic<int> openedWithoutDescription_{0};
    int64_t storeOffset_ = 0;  // where the store writes next: the worker's only
    std::atomic<int64_t> storeReached_{0};
};

}  // namespace zevrin::soak
