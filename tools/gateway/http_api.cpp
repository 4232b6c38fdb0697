/*
 * Serves the gateway's HTTP API with libsoup on a GLib loop that runs on a thread of its own.
 * start() reads the digest users, then has the loop thread build and bind the server under its own
 * context. The second callback given to the loop thread disconnects and frees the server. /metrics
 * and /api/devices are answered at once on the loop thread. Paths under /api/devices/ are paused
 * and handed to a detached worker, which posts its reply back to the loop through an idle source.
 * stop() waits until workers_, guarded by workersMutex_ together with stopping_, drops to zero
 * before the loop goes.
 */
#include "http_api.h"

#include <libsoup/soup.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "relay/glib_loop_thread.h"
#include "relay/htdigest.h"

namespace zevrin::gateway {

class HttpApi::Impl {
public:
    explicit Impl(HttpApiOptions options) : options_(std::move(options)) {}
    ~Impl() { stop(); }

    bool start(std::string& error) {
        // An empty path means no authentication: users_ stays empty, so listen() adds no auth
        // domain.
        if (!options_.htdigestFile.empty()) {
            auto users = HtdigestFile::Read(options_.htdigestFile, error);
            if (!users) return false;
            users_ = std::move(*users);
        }
        {
            std::lock_guard lock(workersMutex_);
            // Cleared so that a start() after stop() accepts device requests again.
            stopping_ = false;
        }
        // The server belongs to the thread-default context it is made under.
        loop_ = std::make_unique<GLibLoopThread>();
        const bool listening = loop_->start([this, &error] { return listen(error); },
                                            [this] {
                                                if (server_ != nullptr) {
                                                    soup_server_disconnect(server_);
                                                    g_object_unref(server_);
                                                    server_ = nullptr;
                                                }
                                            });
        // A failed listen leaves no loop behind, and port() keeps its previous value.
        if (!listening) loop_.reset();
        return listening;
    }

    void stop() {
        {
            // Requests still at a device finish first (each is bounded by its time-outs):
            // their replies go to the loop about to end.
            std::unique_lock lock(workersMutex_);
            stopping_ = true;
            // runOffThread refuses new workers once stopping_ is set, so the count can only fall
            // until every worker has queued its reply.
            workersDone_.wait(lock, [this] { return workers_ == 0; });
        }
        loop_.reset();
    }

    int port() const { return port_; }

private:
    bool listen(std::string& error) {
        server_ = soup_server_new("server-header", "zevrin-gateway", nullptr);
        soup_server_add_handler(server_, "/metrics", &Impl::OnRequest, this, nullptr);
        soup_server_add_handler(server_, "/api/devices", &Impl::OnRequest, this, nullptr);
        // Registered on "/", it receives every path that the two more specific handlers do not
        // match.
        if (options_.other) soup_server_add_handler(server_, "/", &Impl::OnOther, this, nullptr);
        // Digest authentication is set up only when the htdigest file gave at least one user.
        if (!users_.ha1ByUser.empty()) {
            SoupAuthDomain* domain = soup_auth_domain_digest_new("realm", users_.realm.c_str(), nullptr);
            // Covers every path, /metrics included; the filter below exempts only OPTIONS.
            soup_auth_domain_add_path(domain, "/");
            soup_auth_domain_digest_set_auth_callback(domain, &Impl::OnDigest, this, nullptr);
            // A CORS preflight never carries credentials.
            soup_auth_domain_set_filter(domain, &Impl::NeedsAuth, nullptr, nullptr);
            soup_server_add_auth_domain(server_, domain);
            g_object_unref(domain);
        }
        // g_inet_address_new_from_string takes only numeric addresses, so "localhost" is mapped by
        // hand and any other host name fails just below.
        const std::string host = options_.host == "localhost" ? "127.0.0.1" : options_.host;
        GInetAddress* address = g_inet_address_new_from_string(host.c_str());
        if (address == nullptr) {
            error = "cannot listen on " + options_.host + ": not an IP address";
            return false;
        }
        // With port 0 the system picks a free port, which is read back from the listener after
        // binding.
        GSocketAddress* socket = g_inet_socket_address_new(address, static_cast<guint16>(options_.port));
        g_object_unref(address);
        GError* e = nullptr;
        const bool ok = soup_server_listen(server_, socket, static_cast<SoupServerListenOptions>(0), &e) == TRUE;
        g_object_unref(socket);
        if (!ok) {
            error = "cannot listen on " + options_.host + ":" + std::to_string(options_.port) + ": " +
                    (e ? e->message : "unknown error");
            if (e != nullptr) g_error_free(e);
            return false;
        }
        // Only the first listener is read; one address is bound, so there is one listener.
        GSList* listeners = soup_server_get_listeners(server_);
        if (listeners != nullptr) {
            GSocketAddress* local = g_socket_get_local_address(G_SOCKET(listeners->data), nullptr);
            if (local != nullptr) {
                // For example, with options port 0 and port 43121 assigned, port() reports 43121.
                port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
                g_object_unref(local);
            }
        }
        g_slist_free(listeners);
        return true;
    }

    // The HA1 of `user`: libsoup checks the response against it; the
    // password itself is never known here.
    static char* OnDigest(SoupAuthDomain*, SoupServerMessage*, const char* user, gpointer self) {
        const auto& users = static_cast<Impl*>(self)->users_.ha1ByUser;
        // A null user is looked up as the empty string; an unknown user yields null, so
        // authentication fails. The HA1 is duplicated because libsoup takes ownership of the
        // returned string.
        auto it = users.find(user != nullptr ? user : "");
        return it == users.end() ? nullptr : g_strdup(it->second.c_str());
    }

    static gboolean NeedsAuth(SoupAuthDomain*, SoupServerMessage* message, gpointer) {
        // Returning false exempts the request, so every method except OPTIONS must authenticate.
        return std::string(soup_server_message_get_method(message)) != "OPTIONS";
    }

    static HttpRequest ReadRequest(SoupServerMessage* message, const char* path) {
        HttpRequest request;
        request.method = soup_server_message_get_method(message);
        request.path = path;
        SoupMessageHeaders* in = soup_server_message_get_request_headers(message);
        const char* type = soup_message_headers_get_one(in, "Content-Type");
        const char* origin = soup_message_headers_get_one(in, "Origin");
        request.contentType = type != nullptr ? type : "";
        request.origin = origin != nullptr ? origin : "";
        SoupMessageBody* body = soup_server_message_get_request_body(message);
        // A request with no body leaves request.body empty instead of flattening a zero-length
        // buffer.
        if (body != nullptr && body->length > 0) {
            GBytes* bytes = soup_message_body_flatten(body);
            gsize size = 0;
            const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
            request.body.assign(data, size);
            g_bytes_unref(bytes);
        }
        return request;
    }

    static void SetReply(SoupServerMessage* message, const HttpReply& reply) {
        SoupMessageHeaders* out = soup_server_message_get_response_headers(message);
        for (const auto& [name, value] : reply.headers) soup_message_headers_append(out, name.c_str(), value.c_str());
        // A reply with neither a type nor a body, such as a status with headers only, sets no
        // response body.
        if (!reply.contentType.empty() || !reply.body.empty()) {
            soup_server_message_set_response(message, reply.contentType.c_str(), SOUP_MEMORY_COPY, reply.body.data(),
                                             reply.body.size());
        }
        soup_server_message_set_status(message, reply.status, nullptr);
    }

    static void OnOther(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
        auto* s = static_cast<Impl*>(self);
        // The route's reply is used as it stands, status included; an HttpReply left at its
        // defaults answers 404.
        SetReply(message, s->options_.other(ReadRequest(message, path)));
    }

    // A reply made on a worker, handed to the loop's thread.
    struct Finished {
        SoupServerMessage* message;  // a reference of its own
        HttpReply reply;
    };

    // Pauses `message` and answers it from a thread of its own; at most
    // kMaxWorkers at once (503 beyond), none once stopping.
    void runOffThread(SoupServerMessage* message, HttpRequest request) {
        {
            std::lock_guard lock(workersMutex_);
            // Checked under the lock that stop() waits on, so no worker can start after stop()
            // begins; while 16 are running, the 17th request gets 503 at once.
            if (stopping_ || workers_ >= kMaxWorkers) {
                SetReply(message, {503, "application/json", R"({"error": "busy: too many requests to devices"})", {}});
                return;
            }
            ++workers_;
        }
        // The extra reference keeps the message alive until FreeFinished drops it. Pausing keeps
        // libsoup from answering when this handler returns.
        g_object_ref(message);
        soup_server_message_pause(message);
        // Read here on the loop thread, where loop_ is certain to be set; the worker uses only
        // this context.
        GMainContext* context = loop_->context();
        std::thread([this, message, context, request = std::move(request)] {
            // deviceRoute may block on the device, so it runs on this worker; setting and
            // unpausing the message are left to Answer on the loop's thread.
            auto* finished = new Finished{message, options_.deviceRoute(request)};
            GSource* idle = g_idle_source_new();
            // Freed with the source even when the loop ends before it runs.
            g_source_set_callback(idle, &Impl::Answer, finished, &Impl::FreeFinished);
            g_source_attach(idle, context);
            g_source_unref(idle);
            // The count drops only after the idle source is attached, so stop() cannot end the
            // loop before the reply is queued.
            std::lock_guard lock(workersMutex_);
            --workers_;
            workersDone_.notify_all();
        }).detach();
    }

    static gboolean Answer(gpointer data) {
        auto* finished = static_cast<Finished*>(data);
        SetReply(finished->message, finished->reply);
        // Unpausing lets libsoup send the reply just set. G_SOURCE_REMOVE runs the source once,
        // and its destroy notify then frees Finished.
        soup_server_message_unpause(finished->message);
        return G_SOURCE_REMOVE;
    }

    static void FreeFinished(gpointer data) {
        auto* finished = static_cast<Finished*>(data);
        g_object_unref(finished->message);
        delete finished;
    }

    static void OnRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
        auto* s = static_cast<Impl*>(self);
        const char* method = soup_server_message_get_method(message);
        // A prefix test: only paths under "/api/devices/" go off-thread, whatever the method;
        // "/api/devices" itself is answered below.
        if (s->options_.deviceRoute && std::string(path).rfind("/api/devices/", 0) == 0) {
            s->runOffThread(message, ReadRequest(message, path));
            return;
        }
        // The fixed paths accept only GET and HEAD; any other method gets 405.
        if (std::string(method) != "GET" && std::string(method) != "HEAD") {
            soup_server_message_set_status(message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
            return;
        }
        std::string body;
        const char* type = nullptr;
        if (std::string(path) == "/metrics") {
            body = s->options_.metrics();
            type = "text/plain; version=0.0.4; charset=utf-8";
        } else if (std::string(path) == "/api/devices") {
            body = s->options_.devices();
            type = "application/json";
        } else {
            // Reached for other paths under the two registered prefixes, such as "/metrics/x", or
            // "/api/devices/cam1" when deviceRoute is unset.
            soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
            return;
        }
        soup_server_message_set_response(message, type, SOUP_MEMORY_COPY, body.data(), body.size());
        soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
    }

    HttpApiOptions options_;
    HtdigestFile users_;
    std::unique_ptr<GLibLoopThread> loop_;  // while the server runs
    SoupServer* server_ = nullptr;
    int port_ = 0;
    static constexpr int kMaxWorkers = 16;
    std::mutex workersMutex_;
    std::condition_variable workersDone_;
    int workers_ = 0;  // requests at a device
    bool stopping_ = false;
};

// Each public method forwards to Impl, which keeps libsoup and GLib types out of the header.
HttpApi::HttpApi(HttpApiOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
HttpApi::~HttpApi() = default;
bool HttpApi::start(std::string& error) { return impl_->start(error); }
void HttpApi::stop() { impl_->stop(); }
int HttpApi::port() const { return impl_->port(); }

}  // namespace zevrin::gateway
