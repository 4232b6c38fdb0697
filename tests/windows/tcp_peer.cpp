// A Winsock peer for the round trip between a Windows program under Wine and
// a Linux program on 127.0.0.1 (tcp_round_trip.sh drives both sides).
//   tcp_peer serve              listens on 127.0.0.1, prints "port N", echoes
//                               one connection until the peer closes it
//   tcp_peer connect PORT SIZE  sends SIZE bytes from one thread while another
//                               reads the echo, compares it, then times 200
//                               one-byte round trips
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Starts Winsock 2.2 for as long as main runs; WSACleanup runs only when the startup succeeded.
struct Winsock {
    bool ok;
    Winsock() {
        WSADATA data;
        ok = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~Winsock() {
        if (ok) WSACleanup();
    }
};

// Owns one socket and closes it on every return from serve and connectAndCompare; copying is
// deleted so no socket is closed twice.
struct Socket {
    SOCKET s;
    explicit Socket(SOCKET s) : s(s) {}
    ~Socket() {
        if (s != INVALID_SOCKET) closesocket(s);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
};

int fail(const char* what) {
    // WSAGetLastError reports the last failed Winsock call on this thread; the 1 becomes the
    // process status.
    std::fprintf(stderr, "tcp_peer: %s failed: WSA error %d\n", what, WSAGetLastError());
    return 1;
}

sockaddr_in loopback(unsigned short port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

bool sendAll(SOCKET s, const char* data, std::size_t size) {
    while (size > 0) {
        // At most 64 KiB per call keeps the length within send's int; the loop goes on because
        // send may take fewer bytes than asked.
        const int n = send(s, data, static_cast<int>(std::min<std::size_t>(size, 65536)), 0);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool receiveAll(SOCKET s, char* data, std::size_t size) {
    while (size > 0) {
        // recv returns 0 once the peer has closed, so an echo that ends early gives false instead
        // of a wait.
        const int n = recv(s, data, static_cast<int>(std::min<std::size_t>(size, 65536)), 0);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

int serve() {
    Socket listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (listener.s == INVALID_SOCKET) return fail("socket");
    // Port 0 lets the system pick a free port, which getsockname then reads back for the printed
    // line.
    sockaddr_in a = loopback(0);
    if (bind(listener.s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return fail("bind");
    if (listen(listener.s, 1) != 0) return fail("listen");
    int length = sizeof a;
    if (getsockname(listener.s, reinterpret_cast<sockaddr*>(&a), &length) != 0) return fail("getsockname");
    std::printf("port %u\n", ntohs(a.sin_port));
    // stdout to a pipe is buffered; without the flush the other side would not see the port before
    // accept blocks.
    std::fflush(stdout);
    Socket peer(accept(listener.s, nullptr, nullptr));
    if (peer.s == INVALID_SOCKET) return fail("accept");
    char buffer[65536];
    long long echoed = 0;
    for (;;) {
        const int n = recv(peer.s, buffer, sizeof buffer, 0);
        // The peer's orderly close ends the echo loop and the count is printed.
        if (n == 0) break;
        if (n < 0) return fail("recv");
        if (!sendAll(peer.s, buffer, static_cast<std::size_t>(n))) return fail("send");
        echoed += n;
    }
    std::printf("echoed %lld bytes\n", echoed);
    return 0;
}

int connectAndCompare(unsigned short port, std::size_t size) {
    Socket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (s.s == INVALID_SOCKET) return fail("socket");
    sockaddr_in a = loopback(port);
    if (connect(s.s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return fail("connect");
    std::vector<char> sent(size), received(size);
    // The i / 251 term shifts the pattern so it does not repeat every 256 bytes: byte 0 is 0, byte
    // 256 is (33536 + 1) & 0xff = 1.
    for (std::size_t i = 0; i < size; ++i) sent[i] = static_cast<char>((i * 131 + i / 251) & 0xff);

    // The echo comes back while we send: reading on a second thread keeps
    // both directions' buffers from filling up.
    bool sentOk = false;
    // Only the sender thread writes sentOk, and it is read only after join.
    std::thread sender([&] { sentOk = sendAll(s.s, sent.data(), sent.size()); });
    const bool receivedOk = receiveAll(s.s, received.data(), received.size());
    sender.join();
    if (!sentOk) return fail("send");
    if (!receivedOk) return fail("recv");
    if (sent != received) {
        std::fprintf(stderr, "tcp_peer: the echo differs from what was sent\n");
        return 1;
    }

    constexpr int kTrips = 200;
    std::vector<double> micros;
    for (int i = 0; i < kTrips; ++i) {
        char byte = static_cast<char>(i), back = 0;
        const auto start = std::chrono::steady_clock::now();
        // Each trip sends byte i and waits for that byte back, so a stray or late byte fails the
        // trip.
        if (!sendAll(s.s, &byte, 1) || !receiveAll(s.s, &back, 1) || back != byte) return fail("round trip");
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    // With 200 sorted times, index 100 is the upper of the two middle ones.
    std::printf("%zu bytes echoed intact; one-byte round trip median %.0f us\n", size, micros[kTrips / 2]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Winsock winsock;
    if (!winsock.ok) return fail("WSAStartup");
    // Any other arguments print the usage and end with status 2.
    if (argc == 2 && std::strcmp(argv[1], "serve") == 0) return serve();
    if (argc == 4 && std::strcmp(argv[1], "connect") == 0) {
        return connectAndCompare(static_cast<unsigned short>(std::atoi(argv[2])),
                                 static_cast<std::size_t>(std::atoll(argv[3])));
    }
    std::fprintf(stderr, "usage: tcp_peer serve | tcp_peer connect PORT SIZE\n");
    return 2;
}
