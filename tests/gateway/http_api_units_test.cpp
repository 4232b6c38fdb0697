// The gateway's HTTP server on its own: a device's route waits off the
// server's thread, so the rest of the API answers meanwhile.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "http_api.h"

namespace zevrin::gateway {
namespace {

// GET `path` from 127.0.0.1:port over HTTP/1.0: the whole answer, or "" when
// nothing came within 10 s.
std::string Get(int port, const std::string& path) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            ssize_t n = 0;
            while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<size_t>(n));
        }
    }
    close(fd);
    return answer;
}

TEST(HttpApi, DeviceRouteWaitsOffTheServerThread) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> waiting{0};
    HttpApiOptions options;
    options.port = 0;
    options.metrics = [] { return std::string(); };
    options.devices = [] { return std::string(R"({"devices": []})"); };
    options.deviceRoute = [&](const HttpRequest& request) {
        ++waiting;
        released.wait();  // a device slow to answer
        return HttpReply{200, "application/json", "answered " + request.path, {}};
    };
    HttpApi api(options);
    std::string error;
    ASSERT_TRUE(api.start(error)) << error;

    auto slow = std::async(std::launch::async, [&] { return Get(api.port(), "/api/devices/hall/config"); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waiting == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(waiting, 1);
    // The server answers others while the device's request waits.
    EXPECT_NE(Get(api.port(), "/api/devices").find(R"({"devices": []})"), std::string::npos);
    release.set_value();
    const std::string answer = slow.get();
    EXPECT_EQ(answer.rfind("HTTP/1.0 200", 0), 0u) << answer;
    EXPECT_NE(answer.find("answered /api/devices/hall/config"), std::string::npos) << answer;
    api.stop();
}

}  // namespace
}  // namespace zevrin::gateway
