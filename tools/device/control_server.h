// The device's control port: accepts connections and serves each on a
// thread of its own, so a client that never sends cannot hold up others.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "command_handler.h"
#include "device_options.h"
#include "device_settings.h"

namespace zevrin::device {

class ControlServer {
public:
    ControlServer(const DeviceOptions& options, SettingsStore& store);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Binds and listens; on success `boundAddress`/`boundPort` tell where.
    bool start(std::string& error);
    const std::string& boundAddress() const { return boundAddress_; }
    int boundPort() const { return boundPort_; }

    // Accepts and serves until `wakeFd` becomes readable (the signal pipe).
    void run(int wakeFd);

    // Ends every connection and waits for their threads.
    void stop();

private:
    struct Connection {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void serve(int fd, Connection* connection);
    void serveRequest(int fd, const std::string& peer);
    void reapFinished();

    const DeviceOptions& options_;
    SettingsStore& store_;
    int listenFd_ = -1;
    std::string boundAddress_;
    int boundPort_ = 0;
    DeviceIdentity identity_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::list<std::unique_ptr<Connection>> connections_;
    std::set<int> openFds_;
};

}  // namespace zevrin::device
