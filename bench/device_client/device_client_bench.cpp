// GetConfig round trip on loopback, and the firmware upload's throughput
// against a plain socket copy of the same bytes to the same sink.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device_client/net_session.h"
#include "device_client/socket_transport.h"
#include "device_client/upgrade.h"
#include "fake_device.h"
#include "zevrin/netsdk.h"

namespace {

using Clock = std::chrono::steady_clock;

// Only the address and port are set; the rest of the login record is zero-initialised.
NetLoginInfo LoginTo(int port) {
    NetLoginInfo info{};
    std::strcpy(info.address, "127.0.0.1");
    info.port = port;
    return info;
}

// The device is static, so every one of the 1000 repetitions, each a fresh call of this function,
// talks to the same listener and port. The script and the login are still redone on each call.
void GetConfigRoundTrip(benchmark::State& state) {
    static zevrin::test::FakeDevice device;
    device.SetScript(zevrin::test::Reply(zevrin::test::OkResponse(
        "CODEC=0\r\nWIDTH=1920\r\nHEIGHT=1080\r\nBITRATE=4096\r\nKEYGOP=50\r\nFRAMERATE=25\r\nRC=0\r\nQUALITY=4\r\n"
        "PROFILE=1\r\n")));
    NetLoginInfo info = LoginTo(device.Port());
    NetSession* session = HDMI_NETSDK_Login(&info, nullptr, nullptr);
    for (auto _ : state) {
        VideoEncoderConfig config{};
        if (HDMI_NETSDK_GetConfig(session, NETSDK_CFG_GET_VIDEOENC, &config, 0, 3000) != 0) {
            state.SkipWithError("GetConfig failed");
            break;
        }
        benchmark::DoNotOptimize(config);
    }
    HDMI_NETSDK_Logout(session);
}
// One call per repetition: the aggregates give the median of 1000 round trips.
BENCHMARK(GetConfigRoundTrip)
    ->Iterations(1)
    ->Repetitions(1000)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// 256 << 20 = 268,435,456 bytes. In 1 MiB blocks that is 256 writes for the file and 1024 reads of
// 256 KiB for the raw copy.
constexpr int64_t kUploadBytes = int64_t{256} << 20;

// A 256 MiB file of varied bytes, written on first use and removed at exit.
class UploadFileHolder {
public:
    // The pid in the name keeps two benchmark processes from writing the same file.
    UploadFileHolder() {
        const char* dir = std::getenv("TMPDIR");
        path_ = std::string(dir != nullptr ? dir : "/tmp") + "/zevrin-bench-firmware-" + std::to_string(getpid());
        int fd = open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
        std::vector<char> block(1 << 20);
        // i * 31 + 7 repeats every 256 bytes, and the i / 4093 term shifts that pattern every 4093
        // bytes. The same 1 MiB block is then written 256 times.
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + 7 + i / 4093);
        // The loop ends once the file could not be opened or a write comes back short.
        for (int64_t written = 0; fd >= 0 && written < kUploadBytes; written += static_cast<int64_t>(block.size())) {
            if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) break;
        }
        if (fd >= 0) close(fd);
    }
    // Runs when the function-local static is destroyed at normal exit.
    ~UploadFileHolder() { std::remove(path_.c_str()); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The file is made on the first call, by whichever upload benchmark runs first, and both
// benchmarks share it.
const std::string& UploadFile() {
    static const UploadFileHolder file;
    return file.Path();
}

const std::string kHeader =
    "UPGRADE HDMI/1.0\r\nAUTHORIZATION: BASIC \r\nCONTENT-LENGTH:" + std::to_string(kUploadBytes) + "\r\n\r\n";

// RawSocketCopy fills this in and UpgradeUpload reads it. If the raw copy has not run or measured
// no time, it stays 0 and the ratio counter is left out.
double rawBytesPerSecond = 0;

// The same header and file bytes through a plain blocking socket loop.
void RawSocketCopy(benchmark::State& state) {
    // Scripted to take in the bytes and then reply OK, the same script UpgradeUpload uses.
    zevrin::test::FakeDevice sink;
    sink.SetScript(zevrin::test::SinkThenReply(zevrin::test::OkResponse()));
    const std::string& path = UploadFile();
    std::vector<char> buffer(256 * 1024);
    double seconds = 0;
    for (auto _ : state) {
        // The timed span includes opening the file, connecting, and waiting for the reply.
        const auto start = Clock::now();
        int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        zevrin::Socket socket = zevrin::ConnectWithTimeout("127.0.0.1", sink.Port(), 3000);
        // ok tracks every step. Once it is false the copy loops stop, the socket and file are
        // still closed, and the benchmark is skipped.
        bool ok = file >= 0 && socket >= 0 && send(socket, kHeader.data(), kHeader.size(), MSG_NOSIGNAL) > 0;
        for (ssize_t n; ok && (n = read(file, buffer.data(), buffer.size())) > 0;) {
            // send may take fewer bytes than asked, so the rest of each read is sent again until
            // all n are gone.
            for (ssize_t sent = 0; ok && sent < n;) {
                ssize_t s = send(socket, buffer.data() + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
                ok = s > 0;
                // On s = -1, ok is false and the loop exits before the negative sent is used.
                sent += s;
            }
        }
        char verdict[64];
        // The time ends only when the sink's reply arrives, not when the last bytes enter the
        // socket.
        ok = ok && recv(socket, verdict, sizeof verdict, 0) > 0;
        zevrin::CloseSocket(socket);
        if (file >= 0) close(file);
        if (!ok) {
            state.SkipWithError("raw copy failed");
            break;
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
    }
    state.SetBytesProcessed(state.iterations() * kUploadBytes);
    // This is bytes over summed manual time; for example, 3 × 256 MiB in 1.5 s is about 537 MB/s.
    if (seconds > 0) rawBytesPerSecond = static_cast<double>(state.iterations() * kUploadBytes) / seconds;
}
BENCHMARK(RawSocketCopy)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Carries the upgrade result from the SDK callback to the benchmark thread. last is 0 while an
// upload is running and is set only by the OK or FAIL event; every other event is ignored.
struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    int32_t last = 0;
    static void Callback(NetSession*, int32_t event, void*, void* userData) {
        auto* outcome = static_cast<Outcome*>(userData);
        if (event == NETSDK_EVENT_UPGRADE_OK || event == NETSDK_EVENT_UPGRADE_FAIL) {
            std::lock_guard lock(outcome->mutex);
            outcome->last = event;
            outcome->done.notify_all();
        }
    }
};

void UpgradeUpload(benchmark::State& state) {
    zevrin::test::FakeDevice sink;
    sink.SetScript(zevrin::test::SinkThenReply(zevrin::test::OkResponse()));
    const std::string& path = UploadFile();
    Outcome outcome;
    NetLoginInfo info = LoginTo(sink.Port());
    // The outcome is handed over at login and outlives the session, since logout happens before
    // this function returns.
    NetSession* session = HDMI_NETSDK_Login(&info, &Outcome::Callback, &outcome);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            // Cleared before the start, so the previous iteration's OK cannot satisfy this
            // iteration's wait.
            std::lock_guard lock(outcome.mutex);
            outcome.last = 0;
        }
        if (HDMI_NETSDK_Upgrade(session, path.c_str()) != 0) {
            state.SkipWithError("Upgrade not started");
            break;
        }
        std::unique_lock lock(outcome.mutex);
        // There is no timeout: if neither OK nor FAIL is ever reported, this waits forever.
        outcome.done.wait(lock, [&] { return outcome.last != 0; });
        if (outcome.last != NETSDK_EVENT_UPGRADE_OK) {
            state.SkipWithError("upgrade failed");
            break;
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        // Released before spinning, so the spin never holds the mutex the callback takes.
        lock.unlock();
        // The thread sets finished right after its last event; the next start needs it.
        while (session->upgradeJob->finished.load() == 0) std::this_thread::yield();
    }
    HDMI_NETSDK_Logout(session);
    state.SetBytesProcessed(state.iterations() * kUploadBytes);
    if (seconds > 0 && rawBytesPerSecond > 0) {
        // The ratio compares the two rates; for example, an upload at 400 MB/s against a raw 500
        // MB/s gives 0.8.
        const double upload = static_cast<double>(state.iterations() * kUploadBytes) / seconds;
        state.counters["ratio_vs_raw"] = upload / rawBytesPerSecond;
    }
}
BENCHMARK(UpgradeUpload)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
