// ViewerCore: what the viewer's dialog does apart from drawing controls,
// shared by its faces (Qt on Linux, Win32 on Windows).
//
// Start logs in to the device and starts its live stream; the first video
// description opens a player on the view's native window (an X11 window or
// an HWND); frames go to the player; the end of the stream closes it. The
// device's resolution preset and audio switch are read into the two
// selections and written back by Set or the view's context menu. Close stops
// the stream and logs out.
//
// Threads: the stream callbacks run on the stream worker; they touch only the
// player state (under a lock) and hand codes (viewer_codes.h) to the face
// through Notify, which must post and never wait: Close on the
// user-interface thread waits for the worker. Everything else is called on
// the face's user-interface thread.
#pragma once

#include "device_address.h"
#include "stream_tap.h"

#include <zevrin/netsdk.h>
#include <zevrin/playsdk.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

inline constexpr int kConfigTimeoutMs = 3000;

// The four resolution presets; the index is the selection's item, the
// context-menu item (command 7 + index) and the row matched when the device
// is read.
inline constexpr VideoEncoderConfig kResolutionPresets[4] = {
    // codec, width, height, framerate, bitrate, rc, keygop, quality, profile
    {0, 1920, 1080, 25, 4096, 0, 50, 4, 1},
    {0, 1280, 720, 25, 2048, 0, 50, 4, 1},
    {0, 720, 576, 25, 1500, 0, 50, 3, 1},
    {0, 352, 288, 25, 1024, 0, 50, 3, 1},
};

// The stretch mode for a picture of w x h: 3 (16:9) or 2 (4:3) when the
// single-precision ratio is within 0.00001 of 1.77777779 or 1.33333333,
// else 1 (fill).
int StretchModeForAspect(int32_t width, int32_t height);

class ViewerCore {
public:
    // Hands a ViewerNotifyCode to the face's user-interface thread.
    using Notify = std::function<void(int code)>;

    // tap, when given, sees the stream too (it must outlive the core).
    ViewerCore(DeviceAddress device, Notify notify, StreamTap* tap = nullptr);
    // Stops the stream and logs out: the player is closed before the view's
    // window may go.
    ~ViewerCore();
    ViewerCore(const ViewerCore&) = delete;
    ViewerCore& operator=(const ViewerCore&) = delete;

    // The native window the player draws into; set once, before Start.
    void SetViewWindow(uintptr_t window) { m_viewWindow = window; }

    // Start: logs in and starts the stream; nothing while logged in.
    void Start();
    // The Close button: stops the stream and logs out. False (and nothing
    // done) when no stream runs.
    bool Close();
    // The window is closing: stops a stream and logs out whatever runs.
    void Shutdown();

    // The device's settings as the two selections show them, read when the
    // stream's description arrives. resolution: the matching preset's index
    // or -1; audio: the encoder's enable value. Nothing for a read that failed.
    struct Selections {
        std::optional<int> resolution;
        std::optional<int32_t> audio;
    };
    Selections ReadSelections() const;
    // 0 when the device accepted preset index (0..3), -1 otherwise.
    int ApplyResolution(int index);
    // 0 when the device accepted the new enable value, -1 otherwise.
    int ApplyAudio(int enable);
    // Set: the resolution preset, then (when accepted) the audio switch; true
    // when the device accepted both.
    bool Set(int resolutionIndex, int audioEnable);
    // The view goes full screen (fill) or back (the picture's own aspect).
    void FullScreenChanged(bool fullScreen);

    // State, for the faces and the tests.
    NetSession* Session() const { return m_session; }
    StreamSession* Stream() const { return m_stream; }
    bool HasPlayer() const;
    int StretchMode() const;
    // The stream has video but no player could be opened on the view.
    bool PlayerFailed() const;
    const DeviceAddress& Device() const { return m_device; }
    // The device and transport the next Start uses.
    void SetDevice(DeviceAddress device) { m_device = std::move(device); }
    void SetTransport(int32_t transport) { m_transport = transport; }

    // The stream callbacks' work, on the stream worker.
    void OnStreamInfo(const StreamInfo* info);
    void OnStreamClosed();

private:
    static int StreamInfoProc(NetSession* session, StreamSession* stream, const StreamInfo* info, void* userData);
    static int StreamFrameProc(NetSession* session, StreamSession* stream, const FrameInfo* frame, void* userData);
    static void StreamClosedProc(NetSession* session, StreamSession* stream, void* userData);
    // Session events reach the tap only: the dialog shows no connection states.
    static void SessionEventProc(NetSession* session, int32_t event, void* data, void* userData);

    void Post(int code) const;

    NetSession* m_session = nullptr;
    StreamSession* m_stream = nullptr;
    // Opened and closed by the stream worker, used for the stretch mode by
    // the user-interface thread: all three under m_playerLock.
    PlayerHandle m_player = nullptr;
    int m_stretchMode = 1;
    bool m_playerFailed = false;
    mutable std::mutex m_playerLock;

    DeviceAddress m_device;
    int32_t m_transport = STREAM_TRANSPORT_TCP;
    const Notify m_notify;
    StreamTap* const m_tap;
    uintptr_t m_viewWindow = 0;
};
