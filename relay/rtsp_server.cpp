/*
 * Runs a GStreamer RTSP server on a GLibLoopThread and keeps one RelayMount per served path. Impl
 * does all work on the server, mount points or clients on the loop thread: through RunOn when the
 * caller must wait, and g_main_context_invoke_full when it must not. mountsMutex_ guards mounts_
 * against the signal handlers. start prepares GStreamer, optional digest authentication and the
 * listening source before the thread starts. stop retires every mount, closes the clients, ends
 * the thread and dispatches leftover events.
 */
#include "relay/rtsp_server.h"

#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "relay/glib_loop_thread.h"
#include "relay/gst_runtime.h"
#include "relay/htdigest.h"
#include "relay/relay_mount.h"

namespace zevrin {
namespace {

std::string ClientAddress(GstRTSPClient* client) {
    GstRTSPConnection* connection = gst_rtsp_client_get_connection(client);
    // A client without a connection or an IP is shown as "?".
    const gchar* ip = connection != nullptr ? gst_rtsp_connection_get_ip(connection) : nullptr;
    return ip != nullptr ? ip : "?";
}

// Medias whose clients' sessions are closed, with a reference each.
struct ClosingMedias {
    std::vector<GstRTSPMedia*> medias;
    bool has(GstRTSPMedia* m) const { return std::find(medias.begin(), medias.end(), m) != medias.end(); }
    ~ClosingMedias() {
        // Releases the reference each media came with from the mount.
        for (GstRTSPMedia* m : medias) g_object_unref(m);
    }
};

GstRTSPFilterResult MediaOfSet(GstRTSPSession*, GstRTSPSessionMedia* sessionMedia, gpointer set) {
    // FILTER_REF puts the matching session media in the filter's returned list, which the caller
    // only tests for emptiness.
    return static_cast<ClosingMedias*>(set)->has(gst_rtsp_session_media_get_media(sessionMedia)) ? GST_RTSP_FILTER_REF
                                                                                                 : GST_RTSP_FILTER_KEEP;
}

GstRTSPFilterResult SessionOfSet(GstRTSPClient*, GstRTSPSession* session, gpointer set) {
    GList* found = gst_rtsp_session_filter(session, MediaOfSet, set);
    const bool any = found != nullptr;
    // The returned list holds references; it is freed whether or not it is empty.
    g_list_free_full(found, g_object_unref);
    return any ? GST_RTSP_FILTER_REF : GST_RTSP_FILTER_KEEP;
}

// A client with a session of the set is closed: players see the end of the
// stream and connect again.
GstRTSPFilterResult ClientOfSet(GstRTSPServer*, GstRTSPClient* client, gpointer set) {
    GList* found = gst_rtsp_client_session_filter(client, SessionOfSet, set);
    const bool any = found != nullptr;
    g_list_free_full(found, g_object_unref);
    return any ? GST_RTSP_FILTER_REMOVE : GST_RTSP_FILTER_KEEP;
}

}  // namespace

class RtspServer::Impl {
public:
    explicit Impl(RtspServerOptions options) : options_(std::move(options)) {}
    ~Impl() { stop(); }

    bool start(std::string& error) {
        if (running()) {
            error = "the server runs already";
            return false;
        }
        // Every element that a RelayFormat launch description can name is checked before the
        // server is built.
        if (!StartGstreamer({"appsrc", "h264parse", "h265parse", "aacparse", "rtph264pay", "rtph265pay", "rtpmp4gpay",
                             "rtppcmupay", "rtppcmapay"},
                            error)) {
            return false;
        }
        std::optional<HtdigestFile> users;
        if (!options_.htdigestFile.empty()) {
            // Read first for its detailed errors; useDigest then has GStreamer parse the same
            // file.
            users = HtdigestFile::Read(options_.htdigestFile, error);
            if (!users) return false;
        }
        // The loop object exists before the source is attached to its context, but its thread
        // starts last.
        loop_ = std::make_unique<GLibLoopThread>();
        server_ = gst_rtsp_server_new();
        gst_rtsp_server_set_address(server_, options_.host.c_str());
        // Port 0 asks the system for a free port; the bound one is read back below.
        gst_rtsp_server_set_service(server_, std::to_string(options_.port).c_str());
        if (users && !useDigest(*users, error)) {
            release();
            return false;
        }
        // Connected before the listening source exists, so every client connection is counted.
        g_signal_connect(server_, "client-connected", G_CALLBACK(&Impl::OnClientConnected), this);
        GError* e = nullptr;
        source_ = gst_rtsp_server_create_source(server_, nullptr, &e);
        if (source_ == nullptr) {
            error = "cannot listen on " + options_.host + ":" + std::to_string(options_.port) + ": " +
                    (e ? e->message : "unknown error");
            if (e != nullptr) g_error_free(e);
            release();
            return false;
        }
        g_source_attach(source_, loop_->context());
        // Read after binding, so port() reports the real port when 0 was asked for.
        port_ = gst_rtsp_server_get_bound_port(server_);
        // No setup is passed, so the loop always runs once the thread starts.
        loop_->start();
        return true;
    }

    void stop() {
        if (!running()) return;
        // Paths and clients are closed on the server's own thread, then it ends.
        RunOn(loop_->context(), [this] {
            std::lock_guard lock(mountsMutex_);
            for (auto& [path, mount] : mounts_) {
                unmount(path);
                mount->retire();
                // Kept alive past quit, because the mounts still receive media signals while the
                // leftover events are dispatched below.
                retired_.push_back(mount);
            }
            mounts_.clear();
            closeAllClients();
        });
        loop_->quit();
        // What the closing started (media teardown) finishes here.
        while (g_main_context_iteration(loop_->context(), FALSE)) {
        }
        // The mounts are destroyed only after those events, then the server and loop are released.
        retired_.clear();
        release();
    }

    bool running() const { return loop_ != nullptr && loop_->running(); }
    int port() const { return port_; }
    int connections() const { return connections_.load(); }

    std::shared_ptr<RelayPath> addPath(const std::string& path, TimestampUnit unit,
                                       std::function<void(const std::string&)> onNotice, std::string& error) {
        if (!running()) {
            error = "the server does not run";
            return nullptr;
        }
        // E.g. "/", "live" and "/live/" are refused; "/live" is accepted.
        if (path.size() < 2 || path[0] != '/' || path.back() == '/') {
            error = "the path must start with / and name something";
            return nullptr;
        }
        const std::string url = "rtsp://" + options_.host + ":" + std::to_string(port_) + path;
        auto mount = std::make_shared<RelayMount>(path, url, unit, std::move(onNotice),
                                                  [this](std::vector<GstRTSPMedia*> medias) { closeSessions(medias); });
        bool taken = false;
        // The check and the insertion run on the loop thread under mountsMutex_, so two callers
        // adding one path cannot both succeed.
        RunOn(loop_->context(), [&] {
            std::lock_guard lock(mountsMutex_);
            if (mounts_.count(path) != 0) {
                taken = true;
                return;
            }
            mounts_[path] = mount;
            GstRTSPMountPoints* points = gst_rtsp_server_get_mount_points(server_);
            gst_rtsp_mount_points_add_factory(points, path.c_str(),
                                              GST_RTSP_MEDIA_FACTORY(g_object_ref(mount->factory())));
            g_object_unref(points);
        });
        if (taken) {
            // The mount built above is destroyed when it goes out of scope; its factory was never
            // added.
            error = "the path " + path + " is served already";
            return nullptr;
        }
        return mount;
    }

    void removePath(const std::string& path) {
        if (!running()) return;
        RunOn(loop_->context(), [&] {
            std::lock_guard lock(mountsMutex_);
            auto it = mounts_.find(path);
            if (it == mounts_.end()) return;
            unmount(path);
            it->second->retire();
            // Kept until the server stops: a media signal may still be on its way.
            retired_.push_back(it->second);
            mounts_.erase(it);
        });
    }

private:
    bool useDigest(const HtdigestFile& users, std::string& error) {
        GstRTSPAuth* auth = gst_rtsp_auth_new();
        gst_rtsp_auth_set_supported_methods(auth, GST_RTSP_AUTH_DIGEST);
        gst_rtsp_auth_set_realm(auth, users.realm.c_str());
        // Every user in the file gets the "user" role, to which each mount's factory grants access
        // and construct rights.
        GstRTSPToken* token = gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "user", nullptr);
        // The local token reference is dropped after parsing, whether or not parsing succeeds.
        const bool parsed = gst_rtsp_auth_parse_htdigest(auth, options_.htdigestFile.c_str(), token) == TRUE;
        gst_rtsp_token_unref(token);
        if (!parsed) {
            g_object_unref(auth);
            error = options_.htdigestFile + ": not a valid htdigest file";
            return false;
        }
        gst_rtsp_server_set_auth(server_, auth);
        // set_auth takes its own reference, so the local one is released.
        g_object_unref(auth);
        return true;
    }

    // On the server's thread.
    void unmount(const std::string& path) {
        GstRTSPMountPoints* points = gst_rtsp_server_get_mount_points(server_);
        gst_rtsp_mount_points_remove_factory(points, path.c_str());
        g_object_unref(points);
    }

    void closeAllClients() {
        GList* kept = gst_rtsp_server_client_filter(
            server_, [](GstRTSPServer*, GstRTSPClient*, gpointer) { return GST_RTSP_FILTER_REMOVE; }, nullptr);
        g_list_free_full(kept, g_object_unref);
    }

    // From a mount, on any thread: done on the server's thread.
    void closeSessions(std::vector<GstRTSPMedia*> medias) {
        // The set and the pair are owned by the invoke; the destroy notify frees them after the
        // callback has run or when the source is dropped.
        auto* set = new ClosingMedias{std::move(medias)};
        auto* data = new std::pair<Impl*, ClosingMedias*>(this, set);
        g_main_context_invoke_full(
            loop_->context(), G_PRIORITY_DEFAULT,
            [](gpointer p) -> gboolean {
                auto* d = static_cast<std::pair<Impl*, ClosingMedias*>*>(p);
                // Runs on the loop thread and closes every client that has a session on one of the
                // medias.
                GList* kept = gst_rtsp_server_client_filter(d->first->server_, ClientOfSet, d->second);
                g_list_free_full(kept, g_object_unref);
                return G_SOURCE_REMOVE;
            },
            data,
            [](gpointer p) {
                auto* d = static_cast<std::pair<Impl*, ClosingMedias*>*>(p);
                delete d->second;
                delete d;
            });
    }

    void release() {
        if (source_ != nullptr) {
            // Destroying the source stops the listening; the unref drops the reference
            // create_source gave.
            g_source_destroy(source_);
            g_source_unref(source_);
            source_ = nullptr;
        }
        if (server_ != nullptr) g_object_unref(server_);
        server_ = nullptr;
        // Destroys the GLibLoopThread, whose destructor quits a loop that is still running.
        loop_.reset();
    }

    void say(const std::string& text) const {
        if (options_.onNotice) options_.onNotice(text);
    }

    static void OnClientConnected(GstRTSPServer*, GstRTSPClient* client, gpointer self) {
        auto* s = static_cast<Impl*>(self);
        // connections_ is atomic because connections() reads it from other threads.
        const int n = ++s->connections_;
        s->say("client " + ClientAddress(client) + " connected (" + std::to_string(n) + " open)");
        // Both handlers get the Impl as data; closed undoes the count taken above.
        g_signal_connect(client, "closed", G_CALLBACK(&Impl::OnClientClosed), self);
        g_signal_connect(client, "pre-describe-request", G_CALLBACK(&Impl::OnPreDescribe), self);
    }

    static GstRTSPStatusCode OnPreDescribe(GstRTSPClient*, GstRTSPContext* ctx, gpointer self) {
        auto* s = static_cast<Impl*>(self);
        // Trailing slashes are trimmed, so a request for "/live/" matches the mount "/live".
        std::string path = ctx != nullptr && ctx->uri != nullptr && ctx->uri->abspath ? ctx->uri->abspath : "";
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        std::shared_ptr<RelayMount> mount;
        {
            std::lock_guard lock(s->mountsMutex_);
            auto it = s->mounts_.find(path);
            if (it == s->mounts_.end()) return GST_RTSP_STS_OK;  // not served: the mount points answer
            // The shared_ptr copy keeps the mount alive while described() runs outside the lock.
            mount = it->second;
        }
        if (mount->described()) return GST_RTSP_STS_OK;
        s->say("client asked for " + path + " before the device's stream was described: 503");
        // Answered with 503 until the mount's onFormat has set a format and with it the factory's
        // launch description.
        return GST_RTSP_STS_SERVICE_UNAVAILABLE;
    }

    static void OnClientClosed(GstRTSPClient* client, gpointer self) {
        auto* s = static_cast<Impl*>(self);
        const int n = --s->connections_;
        s->say("client " + ClientAddress(client) + " left (" + std::to_string(n) + " open)");
    }

    RtspServerOptions options_;
    std::unique_ptr<GLibLoopThread> loop_;  // while the server runs
    GstRTSPServer* server_ = nullptr;
    GSource* source_ = nullptr;
    int port_ = 0;
    std::atomic<int> connections_{0};

    std::mutex mountsMutex_;
    std::map<std::string, std::shared_ptr<RelayMount>> mounts_;
    std::vector<std::shared_ptr<RelayMount>> retired_;
};

// The public methods forward to Impl one to one.
RtspServer::RtspServer(RtspServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
RtspServer::~RtspServer() = default;
bool RtspServer::start(std::string& error) { return impl_->start(error); }
void RtspServer::stop() { impl_->stop(); }
int RtspServer::port() const { return impl_->port(); }
int RtspServer::connections() const { return impl_->connections(); }
std::shared_ptr<RelayPath> RtspServer::addPath(const std::string& path, TimestampUnit unit,
                                               std::function<void(const std::string&)> onNotice, std::string& error) {
    return impl_->addPath(path, unit, std::move(onNotice), error);
}
void RtspServer::removePath(const std::string& path) { impl_->removePath(path); }

}  // namespace zevrin
