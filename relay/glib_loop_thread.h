// GLibLoopThread: a GLib main context and its loop, run on a thread of their
// own (the context is that thread's default, so that servers made there
// belong to it). The RTSP server and the gateway's HTTP server each run one.
#pragma once

#include <glib.h>

#include <functional>
#include <thread>

namespace zevrin {

class GLibLoopThread {
public:
    GLibLoopThread();
    ~GLibLoopThread();  // quit()
    GLibLoopThread(const GLibLoopThread&) = delete;
    GLibLoopThread& operator=(const GLibLoopThread&) = delete;

    GMainContext* context() const { return context_; }

    // Starts the thread. On it, with the context its default: `setup` first
    // (the loop runs only when it answers true), then the loop, then
    // `teardown` (also after a setup that failed). Waits for setup's answer
    // and gives it; the thread is ended when it is false.
    bool start(const std::function<bool()>& setup = {}, std::function<void()> teardown = {});
    // Ends the loop and waits for the thread. Nothing when none runs.
    void quit();
    bool running() const { return thread_.joinable(); }

private:
    GMainContext* context_;
    GMainLoop* loop_;
    std::thread thread_;
};

// Runs `work` on the loop of `context` and waits for it.
void RunOn(GMainContext* context, const std::function<void()>& work);

}  // namespace zevrin
