#include "player/video_renderer.h"

#include <poll.h>

#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>  // xcb_poll_for_reply

#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "player/picture_converter.h"
#include "player/wake_event.h"
#include "player/x11_image_buffer.h"
#include "player/x11_pixel_format.h"
#include "player/x11_reply_wait.h"
#include "player/xcb_owners.h"
#include "zevrin/playsdk.h"  // StretchMode

namespace zevrin {
namespace {

using Deadline = std::chrono::steady_clock::time_point;

constexpr size_t kPendingChecks = 64;
constexpr int kEventPollMs = 100;

// The two requests that make the child window and its graphics context.
struct ChildRequests {
    xcb_void_cookie_t window;
    xcb_void_cookie_t gc;
};

struct PendingCheck {
    xcb_void_cookie_t cookie;
    int buffer;  // the buffer a shared put reads, or -1
};

bool operator==(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

struct VideoRenderer::Impl {
    ~Impl();
    bool Open(xcb_window_t window, bool allowSharedMemory);
    void StartEventThread();
    bool Draw(const DecodedPicture& picture);
    void EventLoop();
    bool HandleExposure();

    // The steps of Open. What each makes is released by ~Impl when a later
    // one fails.
    bool Connect();
    const xcb_screen_t* ScreenOfUsableWindow(xcb_window_t window, Deadline deadline);
    bool UseRootFormat(const xcb_screen_t& screen);
    ChildRequests RequestChildWindow(const xcb_screen_t& screen);
    bool ConfirmChildWindow(const ChildRequests& requests, Deadline deadline);
    void DetectSharedMemory(Deadline deadline);

    // These run under `lock`.
    void HandleEvents();
    bool ResolvePending(bool wait);
    bool EnsureBuffers(int32_t width, int32_t height);
    int FreeBuffer() const;
    void Place(const Rect& rect);
    void Hide();
    void Put(int buffer);

    // Drawing goes on `connection` and never waits for a reply there; the
    // caller's window size is asked on `queries`, whose answer the server
    // does not hold back until our puts on the other are done.
    XcbConnectionPtr connection;
    XcbConnectionPtr queries;
    xcb_window_t parent = 0;
    xcb_window_t child = 0;
    xcb_gcontext_t gc = 0;
    X11PixelFormat format{};
    bool sharedMemory = false;
    uint8_t completionEvent = 0;
    std::atomic<int32_t> stretchMode{StretchFill};

    std::mutex lock;
    bool stopped = false;  // the caller's window or the server is gone
    std::array<std::unique_ptr<X11ImageBuffer>, 2> buffers;
    std::array<int, 2> serverReads{};  // shared puts the server has not finished
    int shownBuffer = -1;              // holds the picture on screen
    uint32_t lastPutSequence = 0;
    bool exposed = false;
    bool mapped = false;
    bool placed = false;
    Rect placement{};
    std::unique_ptr<PictureConverter> converter;
    std::vector<PendingCheck> pending;
    std::vector<xcb_void_cookie_t> putCookies;
    std::optional<unsigned int> geometryQuestion;  // asked on `queries`, not yet answered

    WakeEvent wake;
    std::thread eventThread;
    std::atomic<bool> running{false};
};

// The connections go last, with the members; what the server holds for us
// is released here first.
VideoRenderer::Impl::~Impl() {
    running = false;
    if (eventThread.joinable()) {
        wake.Signal();
        eventThread.join();
    }
    if (connection == nullptr) return;
    xcb_connection_t* const c = connection.get();
    if (!xcb_connection_has_error(c)) {
        // Every wait below is bounded: a server that has stopped answering
        // gets our last requests unanswered, and closing still finishes.
        const bool answering = ResolvePending(true);
        for (auto& buffer : buffers) buffer.reset();
        if (gc != 0) xcb_free_gc(c, gc);
        // Already gone when the caller destroyed its window first; that error
        // arrives as an event and is dropped with the rest.
        if (child != 0) xcb_destroy_window(c, child);
        // Let the detaches and the destruction be done before we go.
        if (answering) AwaitServer(c, std::chrono::steady_clock::now() + kXReplyWait);
        // What is still queued is dropped.
        while (const XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
        }
    }
    for (auto& buffer : buffers) buffer.reset();
}

bool VideoRenderer::Impl::Open(xcb_window_t window, bool allowSharedMemory) {
    if (!Connect()) return false;
    // A server that does not answer within the bound fails the open.
    const Deadline deadline = std::chrono::steady_clock::now() + kXReplyWait;
    const xcb_screen_t* screen = ScreenOfUsableWindow(window, deadline);
    if (screen == nullptr || !UseRootFormat(*screen)) return false;
    parent = window;
    const ChildRequests childRequests = RequestChildWindow(*screen);
    // Asked now, the extension's data comes with the answers below.
    if (allowSharedMemory) xcb_prefetch_extension_data(connection.get(), &xcb_shm_id);
    if (!ConfirmChildWindow(childRequests, deadline)) return false;
    if (allowSharedMemory) DetectSharedMemory(deadline);
    if (!wake.Open()) return false;
    pending.reserve(kPendingChecks);
    putCookies.reserve(kPendingChecks);
    return true;
}

bool VideoRenderer::Impl::Connect() {
    connection.reset(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(connection.get())) return false;
    queries.reset(xcb_connect(nullptr, nullptr));
    return !xcb_connection_has_error(queries.get());
}

// The screen of `window`, or null when the window cannot show pictures (an
// input-only one), is gone, or the server does not answer in time.
const xcb_screen_t* VideoRenderer::Impl::ScreenOfUsableWindow(xcb_window_t window, Deadline deadline) {
    xcb_connection_t* const c = connection.get();
    const auto attributes =
        AwaitReplyTo<xcb_get_window_attributes_reply_t>(c, xcb_get_window_attributes(c, window), deadline);
    if (attributes == nullptr || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) return nullptr;
    const auto geometry = AwaitReplyTo<xcb_get_geometry_reply_t>(c, xcb_get_geometry(c, window), deadline);
    if (geometry == nullptr) return nullptr;
    const xcb_screen_t* screen = nullptr;
    for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(c)); screens.rem; xcb_screen_next(&screens)) {
        if (screens.data->root == geometry->root) screen = screens.data;
    }
    return screen;
}

// Pictures are drawn in the root visual's format, whatever the caller's is.
bool VideoRenderer::Impl::UseRootFormat(const xcb_screen_t& screen) {
    const auto found = FindRootPixelFormat(xcb_get_setup(connection.get()), &screen);
    if (!found) return false;
    format = *found;
    converter = std::make_unique<PictureConverter>(format.avPixelFormat);
    return true;
}

// Our own child window, of the root visual whatever the caller's is. It has
// no background, so the server never paints it, and it listens only to
// exposure: every mouse and key event goes on to the caller's window. Its id
// is kept at once, so that it is destroyed even when the server answers too
// late to say it was made.
ChildRequests VideoRenderer::Impl::RequestChildWindow(const xcb_screen_t& screen) {
    xcb_connection_t* const c = connection.get();
    child = xcb_generate_id(c);
    const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 0, XCB_EVENT_MASK_EXPOSURE, screen.default_colormap};
    const xcb_void_cookie_t windowMade = xcb_create_window_checked(
        c, format.depth, child, parent, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, format.visual,
        XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP, values);
    gc = xcb_generate_id(c);
    const uint32_t noExposures = 0;
    return {windowMade, xcb_create_gc_checked(c, gc, child, XCB_GC_GRAPHICS_EXPOSURES, &noExposures)};
}

// Whether the server made both; what it refused is not destroyed later.
bool VideoRenderer::Impl::ConfirmChildWindow(const ChildRequests& requests, Deadline deadline) {
    XAnswer answer = XAnswer::TimedOut;
    const auto windowError = CheckRequest(connection.get(), requests.window, deadline, &answer);
    if (answer != XAnswer::Answered || windowError != nullptr) {
        if (windowError != nullptr) child = 0;  // refused: there is nothing to destroy
        gc = 0;
        return false;
    }
    // Answered: the later request's outcome is here too, without a wait.
    const auto gcError = CheckRequest(connection.get(), requests.gc, deadline, &answer);
    if (gcError != nullptr || answer != XAnswer::Answered) {
        gc = 0;
        return false;
    }
    return true;
}

// Pictures go through MIT-SHM segments when the server has the extension.
void VideoRenderer::Impl::DetectSharedMemory(Deadline deadline) {
    xcb_connection_t* const c = connection.get();
    // The extension's data came with the child window's answers: no wait here.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_shm_id);
    if (extension == nullptr || !extension->present) return;
    if (AwaitReplyTo<xcb_shm_query_version_reply_t>(c, xcb_shm_query_version(c), deadline) == nullptr) return;
    sharedMemory = true;
    completionEvent = static_cast<uint8_t>(extension->first_event + XCB_SHM_COMPLETION);
}

void VideoRenderer::Impl::StartEventThread() {
    running = true;
    eventThread = std::thread([this] { EventLoop(); });
}

// Redraws the picture on screen when the child is exposed while no picture
// comes. Waits are bounded, so a lost wake-up costs at most one poll period.
void VideoRenderer::Impl::EventLoop() {
    const int xcbFd = xcb_get_file_descriptor(connection.get());
    while (running) {
        pollfd fds[2] = {{xcbFd, POLLIN, 0}, {wake.Fd(), POLLIN, 0}};
        poll(fds, 2, kEventPollMs);
        if (!running) break;
        try {
            if (!HandleExposure()) break;
        } catch (...) {
            // No memory for the bookkeeping of a redraw: skipped; the next
            // picture draws anyway.
        }
    }
}

// false when the connection is gone.
bool VideoRenderer::Impl::HandleExposure() {
    std::lock_guard<std::mutex> guard(lock);
    ResolvePending(false);
    HandleEvents();
    if (xcb_connection_has_error(connection.get())) {
        stopped = true;
        return false;
    }
    if (exposed && !stopped && mapped && shownBuffer >= 0) {
        if (pending.size() > kPendingChecks / 2) ResolvePending(true);  // rare: exposures without pictures
        Put(shownBuffer);
        xcb_flush(connection.get());
    }
    exposed = false;
    return true;
}

void VideoRenderer::Impl::HandleEvents() {
    while (const XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(connection.get())}) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_EXPOSE) {
            const auto* expose = reinterpret_cast<const xcb_expose_event_t*>(event.get());
            // An exposure the server reported before our last put is already
            // repaired by it (mapping and resizing expose the child too).
            const auto since = static_cast<int32_t>(event->full_sequence - lastPutSequence);
            if (expose->window == child && since >= 0) exposed = true;
        } else if (sharedMemory && type == completionEvent) {
            const auto* done = reinterpret_cast<const xcb_shm_completion_event_t*>(event.get());
            for (size_t i = 0; i < buffers.size(); ++i) {
                if (buffers[i] && buffers[i]->Shared() && buffers[i]->Segment() == done->shmseg && serverReads[i] > 0)
                    --serverReads[i];
            }
        }
        // Errors of unchecked requests (the segment detaches) are dropped.
    }
}

// The outcome of every checked request sent. Without `wait` only those the
// server has already answered for (a later event or error came) are taken;
// with it, a round trip first, waited for within the bound. The rest stay
// for the next time. false when the server did not answer in time.
bool VideoRenderer::Impl::ResolvePending(bool wait) {
    if (wait && AwaitServer(connection.get(), std::chrono::steady_clock::now() + kXReplyWait) != XAnswer::Answered) {
        return false;
    }
    size_t kept = 0;
    for (const PendingCheck& check : pending) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(connection.get(), check.cookie.sequence, &reply, &error) == 0) {
            pending[kept++] = check;
            continue;
        }
        const XcbReply<void> ownedReply(reply);
        const XcbReply<xcb_generic_error_t> ownedError(error);
        // A failed put sends no completion; the buffer is free again.
        if (ownedError != nullptr && check.buffer >= 0 && serverReads[check.buffer] > 0) --serverReads[check.buffer];
    }
    pending.resize(kept);
    return true;
}

bool VideoRenderer::Impl::EnsureBuffers(int32_t width, int32_t height) {
    if (buffers[0] && buffers[0]->Width() == width && buffers[0]->Height() == height) return true;
    // Old puts still read the old segments in the server's own mapping, and
    // the detach follows them in order: dropping them now is safe.
    for (auto& buffer : buffers) buffer.reset();
    serverReads = {};
    shownBuffer = -1;
    for (auto& buffer : buffers) {
        buffer = X11ImageBuffer::Create(connection.get(), format, width, height, sharedMemory);
        if (!buffer) {
            for (auto& made : buffers) made.reset();
            return false;
        }
    }
    return true;
}

// A buffer the server is not reading: the one not on screen first.
int VideoRenderer::Impl::FreeBuffer() const {
    const int other = shownBuffer == 0 ? 1 : 0;
    if (serverReads[other] == 0) return other;
    if (serverReads[1 - other] == 0) return 1 - other;
    return -1;
}

void VideoRenderer::Impl::Place(const Rect& rect) {
    if (!placed || !(rect == placement)) {
        const uint32_t values[] = {static_cast<uint32_t>(rect.left), static_cast<uint32_t>(rect.top),
                                   static_cast<uint32_t>(rect.right - rect.left),
                                   static_cast<uint32_t>(rect.bottom - rect.top)};
        pending.push_back({xcb_configure_window_checked(connection.get(), child,
                                                        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                                                            XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                                        values),
                           -1});
        placement = rect;
        placed = true;
    }
    if (!mapped) {
        pending.push_back({xcb_map_window_checked(connection.get(), child), -1});
        mapped = true;
    }
}

void VideoRenderer::Impl::Hide() {
    if (!mapped) return;
    pending.push_back({xcb_unmap_window_checked(connection.get(), child), -1});
    mapped = false;
    xcb_flush(connection.get());
}

void VideoRenderer::Impl::Put(int buffer) {
    putCookies.clear();
    buffers[buffer]->Put(child, gc, putCookies);
    const bool shared = buffers[buffer]->Shared();
    for (const xcb_void_cookie_t& cookie : putCookies) pending.push_back({cookie, shared ? buffer : -1});
    if (shared) ++serverReads[buffer];
    if (!putCookies.empty()) lastPutSequence = putCookies.back().sequence;
    shownBuffer = buffer;
}

bool VideoRenderer::Impl::Draw(const DecodedPicture& picture) {
    if (!PictureConverter::CanRead(picture)) return false;
    std::lock_guard<std::mutex> guard(lock);
    if (stopped) return false;

    // The caller's window size, read for every picture. A server that does
    // not answer in time costs this picture; the question stays asked, and
    // its answer serves the next picture.
    if (!geometryQuestion) geometryQuestion = xcb_get_geometry(queries.get(), parent).sequence;
    const XReply answer = AwaitReply(queries.get(), *geometryQuestion, std::chrono::steady_clock::now() + kXReplyWait);
    if (answer.answer == XAnswer::TimedOut) return false;
    geometryQuestion.reset();
    const auto* geometry = static_cast<const xcb_get_geometry_reply_t*>(answer.reply.get());
    if (geometry == nullptr) {
        stopped = true;  // the caller destroyed its window, or the server went away
        return false;
    }
    const int32_t clientWidth = geometry->width;
    const int32_t clientHeight = geometry->height;
    // Plain puts get no answer at all: once in a while make sure of them.
    ResolvePending(pending.size() > kPendingChecks / 2);
    HandleEvents();

    const Rect rect = ComputeDestinationRect(clientWidth, clientHeight, stretchMode.load(std::memory_order_relaxed),
                                             picture.width, picture.height);
    const int32_t width = rect.right - rect.left;
    const int32_t height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) {
        Hide();  // nothing of the window to draw into, e.g. minimised
        exposed = false;
        return true;
    }
    if (!EnsureBuffers(width, height)) return false;
    const int target = FreeBuffer();
    if (target < 0) return false;  // the server still reads both: drop this picture

    if (!converter->Convert(picture, buffers[target]->Pixels(), buffers[target]->Stride(), width, height)) {
        return false;
    }

    Place(rect);
    Put(target);
    exposed = false;
    xcb_flush(connection.get());
    return true;
}

VideoRenderer::VideoRenderer() = default;
VideoRenderer::~VideoRenderer() = default;

std::unique_ptr<VideoRenderer> VideoRenderer::Create(void* window, int32_t width, int32_t height) {
    return Create(window, width, height, true);
}

std::unique_ptr<VideoRenderer> VideoRenderer::Create(void* window, int32_t width, int32_t height,
                                                     bool allowSharedMemory) {
    const auto id = reinterpret_cast<uintptr_t>(window);
    if (id == 0 || id > UINT32_MAX || width <= 0 || height <= 0) return nullptr;
    try {
        auto impl = std::make_unique<Impl>();
        if (!impl->Open(static_cast<xcb_window_t>(id), allowSharedMemory)) return nullptr;
        std::unique_ptr<VideoRenderer> renderer(new VideoRenderer());
        impl->StartEventThread();
        renderer->impl_ = std::move(impl);
        return renderer;
    } catch (...) {  // no memory or no thread: what was made goes with `impl`
        return nullptr;
    }
}

bool VideoRenderer::Draw(const DecodedPicture& picture) {
    try {
        return impl_->Draw(picture);
    } catch (...) {  // no memory for buffers or bookkeeping: the picture is dropped
        return false;
    }
}

void VideoRenderer::SetStretchMode(int32_t mode) { impl_->stretchMode.store(mode, std::memory_order_relaxed); }

int32_t VideoRenderer::StretchMode() const { return impl_->stretchMode.load(std::memory_order_relaxed); }

bool VideoRenderer::UsesSharedMemory() const { return impl_->sharedMemory; }

}  // namespace zevrin
