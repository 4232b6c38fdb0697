/*
 * Runs a private GLib main context on a thread of its own. start makes the context that thread's
 * default, runs setup, then the loop until quit, then teardown. quit and RunOn reach the loop by
 * queuing a callback into the context, so the work runs on the loop thread while the caller blocks
 * until it is done.
 */
#include "relay/glib_loop_thread.h"

#include <future>

namespace zevrin {

GLibLoopThread::GLibLoopThread() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {}

GLibLoopThread::~GLibLoopThread() {
    quit();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

bool GLibLoopThread::start(const std::function<bool()>& setup, std::function<void()> teardown) {
    std::promise<bool> started;
    // setup and started are captured by reference; start does not return before setup has answered
    // through the future.
    thread_ = std::thread([this, &setup, &started, teardown = std::move(teardown)] {
        g_main_context_push_thread_default(context_);
        const bool ok = !setup || setup();
        started.set_value(ok);
        if (ok) g_main_loop_run(loop_);
        if (teardown) teardown();
        g_main_context_pop_thread_default(context_);
    });
    if (started.get_future().get()) return true;
    thread_.join();
    return false;
}

void GLibLoopThread::quit() {
    if (!thread_.joinable()) return;
    // The quit is queued into the loop's own context, so it happens on the loop thread; the
    // callback runs once and is removed.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
}

void RunOn(GMainContext* context, const std::function<void()>& work) {
    std::promise<void> done;
    struct Call {
        const std::function<void()>* work;
        std::promise<void>* done;
    } call{&work, &done};
    g_main_context_invoke(
        context,
        [](gpointer data) -> gboolean {
            // call lives on RunOn's stack; the wait below keeps it alive until the callback has
            // run.
            auto* c = static_cast<Call*>(data);
            (*c->work)();
            c->done->set_value();
            return G_SOURCE_REMOVE;
        },
        &call);
    done.get_future().wait();
}

}  // namespace zevrin
