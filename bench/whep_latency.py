#!/usr/bin/python3
"""WHEP latency and cost of zevrin-gateway against a real headless Chromium.

    bench/whep_latency.py BUILD_DIR [--seconds N] [--sizes 1280x720,1920x1080]
                          [--parts first,latency,stall,cpu]

Per size: a zevrin-device with a pixel clock (--clock: every picture carries
its number, and its send time is logged) behind a zevrin-gateway, and a
Chromium page (bench/whep/latency.html) that reads the number of every
picture it shows. Everything runs in a network namespace with only
loopback up (re-executes itself under `unshare -n`); times are this
machine's wall clock on both sides.

- first:   POST to first picture shown, and what it is made of (the answer
           and the connection, the wait for the device's next key frame);
- latency: device picture sent to picture shown, p50/p95/max over N s;
- stall:   the gateway stopped (SIGSTOP) for 0.7 s, then the latency and the
           browser's jitter buffer per second before and after;
- cpu:     the gateway's CPU per picture with 0, 1, 2 and 4 sessions, against
           ffmpeg decoding the same pictures on one thread; for the clock
           device (an easy picture to decode) and for a second device
           replaying FFmpeg's testsrc2 at 4 Mbit/s (as costly as a camera's).
A benchmark, never a test: it prints figures and asserts nothing about them."""

import argparse
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "gateway", "whep"))
from whep_browser_test import Process, wait_until  # noqa: E402

FPS = 25
KEYGOP = 50  # the device's default: a key frame every 2 s
TICK = os.sysconf("SC_CLK_TCK")


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))] if values else float("nan")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime + stime, all threads


class SendTimes:
    """The device's clock file: picture number (16 bits, as stamped) -> send time, ms."""

    def __init__(self, path):
        self.path = path

    def read(self):
        out = {}
        with open(self.path) as f:
            for line in f:
                number, micros = line.split()
                out[int(number) & 0xffff] = int(micros) / 1000  # newest wins after a wrap
        return out

    def count(self):
        with open(self.path) as f:
            return sum(1 for _ in f)


def latencies(frames, sent):
    """(shown - sent, received - sent) per picture whose stamp reads and whose send is logged."""
    shown, received, unread = [], [], 0
    for f in frames:
        if f["number"] < 0 or f["number"] not in sent:
            unread += 1
            continue
        shown.append(f["shown"] - sent[f["number"]])
        if f["received"]:
            received.append(f["received"] - sent[f["number"]])
    return shown, received, unread


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--sizes", default="1280x720,1920x1080")
    parser.add_argument("--parts", default="first,latency,stall,cpu")
    parser.add_argument("--trials", type=int, default=5, help="POSTs for the time to first picture")
    parser.add_argument("--codec", default="h264", choices=["h264", "hevc"],
                        help="the clock device's codec; hevc plays through `transcode: h264`")
    args = parser.parse_args()
    if os.environ.get("ZEVRIN_WHEP_NETNS") != "1":
        os.environ["ZEVRIN_WHEP_NETNS"] = "1"
        script = "ip link set lo up && exec \"$0\" \"$@\""
        os.execvp("unshare", ["unshare", "-n", "sh", "-c", script, sys.executable, os.path.abspath(__file__)]
                  + sys.argv[1:])
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    parts = args.parts.split(",")
    build = os.path.abspath(args.build)
    device_program = os.path.join(build, "bin", "zevrin-device")
    gateway_program = os.path.join(build, "bin", "zevrin-gateway")
    results = {}
    for size in args.sizes.split(","):
        work = tempfile.mkdtemp(prefix="zevrin-whep-bench-")
        processes, browser = [], None
        try:
            clock = os.path.join(work, "clock.txt")
            device = Process([device_program, "--listen", "127.0.0.1:0", "--video", size, "--fps", str(FPS),
                              "--keygop", str(KEYGOP), "--audio", "off", "--clock", clock,
                              "--codec", args.codec])
            processes.append(device)
            port = int(wait_until("the device listening", lambda: (re.search(
                r"listening on 127\.0\.0\.1:(\d+)", device.log()) or [0, 0])[1], 10))
            names = {"cam": port}
            if "cpu" in parts:
                # Pictures as costly to decode as a camera's: FFmpeg's testsrc2 at 4 Mbit/s, replayed.
                film = os.path.join(work, "film.mp4")
                subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=%s:rate=%d" % (
                    size, FPS), "-t", "10", "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "main", "-b:v",
                    "4M", "-maxrate", "4M", "-bufsize", "4M", "-g", str(KEYGOP), "-bf", "0", "-pix_fmt", "yuv420p",
                    film], check=True)
                player = Process([device_program, "--listen", "127.0.0.1:0", "--source", film])
                processes.append(player)
                names["film"] = int(wait_until("the file device listening", lambda: (re.search(
                    r"listening on 127\.0\.0\.1:(\d+)", player.log()) or [0, 0])[1], 10))
            config = os.path.join(work, "gateway.yaml")
            with open(config, "w") as f:
                f.write("rtsp: 127.0.0.1:0\nhttp: 127.0.0.1:0\nrecording:\n  dir: %s\ndevices:\n" % work)
                for name, device_port in names.items():
                    f.write("  %s:\n    address: 127.0.0.1:%d\n" % (name, device_port))
                    if name == "cam" and args.codec == "hevc":
                        f.write("    transcode: h264\n")
            gateway = Process([gateway_program, "--config", config])
            processes.append(gateway)
            http_port = int(wait_until("the gateway's HTTP port", lambda: (re.search(
                r"http listening on 127\.0\.0\.1:(\d+)", gateway.log()) or [0, 0])[1], 15))
            rtsp_port = int(wait_until("the gateway's RTSP port", lambda: (re.search(
                r"rtsp listening on 127\.0\.0\.1:(\d+)", gateway.log()) or [0, 0])[1], 15))
            base = "http://127.0.0.1:%d" % http_port

            def device_state(name="cam"):
                with urllib.request.urlopen(base + "/api/devices", timeout=5) as r:
                    return {d["name"]: d for d in json.load(r)["devices"]}[name]

            for name in names:
                wait_until(name + " served", lambda n=name: device_state(n)["serving"], 20)
            sent = SendTimes(clock)
            options = webdriver.ChromeOptions()
            options.binary_location = shutil.which("chromium")
            for flag in ["--headless=new", "--no-sandbox", "--allow-loopback-in-peer-connection",
                         "--autoplay-policy=no-user-gesture-required", "--disable-gpu", "--disable-dev-shm-usage",
                         "--disable-features=WebRtcHideLocalIpsWithMdns", "--user-data-dir=" + work + "/chromium"]:
                options.add_argument(flag)
            browser = webdriver.Chrome(service=Service(executable_path=shutil.which("chromedriver")),
                                       options=options)
            browser.set_script_timeout(30)
            page = "file://" + os.path.join(HERE, "whep", "latency.html")

            def open_sessions(count, name="cam"):
                browser.get(page)
                for _ in range(count):
                    index = browser.execute_async_script(
                        "open(arguments[0]).then(arguments[1], (e) => arguments[1](String(e)))",
                        base + "/" + name + "/whep")
                    assert isinstance(index, int), index
                wait_until("%d pictures playing" % count, lambda: all(
                    browser.execute_script("return window.sessions[%d].firstShown" % i) for i in range(count)), 20)

            def take(index=0):
                return browser.execute_script("return take(%d)" % index)

            def close_all():
                browser.execute_async_script("closeAll().then(arguments[0])")

            r = results[size] = {}
            print("== %s %s at %d fps, a key frame every %d pictures" % (size, args.codec, FPS, KEYGOP), flush=True)
            if "first" in parts:
                totals, connects, waits, shows, plis = [], [], [], [], []
                for trial in range(args.trials):
                    time.sleep(0.4 * trial)  # POSTs at different points of the key-frame interval
                    open_sessions(1)
                    t = take()
                    # The first picture whose stamp reads (almost always the first shown); a
                    # picture before it was sent one frame interval earlier per picture.
                    first = wait_until("a stamped picture", lambda: take()["firstStamped"], 10) \
                        if not t["firstStamped"] else t["firstStamped"]
                    times = sent.read()
                    sent_first = times[first["number"]] - 1000 / FPS * first["after"]
                    totals.append(t["firstShown"]["shown"] - t["postedAt"])
                    connects.append(t["connectedAt"] - t["postedAt"])
                    waits.append(sent_first - t["connectedAt"])
                    shows.append(first["shown"] - times[first["number"]])
                    # A browser that lost the session's first key frame asks for another (PLI).
                    time.sleep(0.3)
                    plis.append(max([x["pli"] for x in t["stats"] + take()["stats"]] or [0]))
                    close_all()
                r["first"] = {"post_to_first_ms": totals, "post_to_connected_ms": connects,
                              "key_frame_wait_ms": waits, "first_latency_ms": shows, "plis": plis}
                print("POST -> first picture shown: median %.0f ms (%s); of which POST -> connected %.0f ms, "
                      "wait for the next key frame %.0f ms (0..%d: %s), that picture's latency %.0f ms; "
                      "PLIs from the browser %s" % (
                          statistics.median(totals), " ".join("%.0f" % x for x in totals),
                          statistics.median(connects), statistics.median(waits), 1000 * KEYGOP // FPS,
                          " ".join("%.0f" % x for x in waits), statistics.median(shows),
                          " ".join("%d" % x for x in plis)), flush=True)
            if "latency" in parts or "stall" in parts:
                open_sessions(1)
                time.sleep(2)
                take()
                t0 = time.monotonic()
                frames, stats = [], []
                while time.monotonic() - t0 < args.seconds:
                    time.sleep(5)
                    t = take()
                    frames += t["frames"]
                    stats += t["stats"]
                shown, received, unread = latencies(frames, sent.read())
                r["latency"] = {"p50": percentile(shown, 50), "p95": percentile(shown, 95), "max": max(shown),
                                "received_p50": percentile(received, 50), "frames": len(frames), "unread": unread,
                                "clock_offset_ms": t["clockOffset"],
                                "jitter_buffer_ms": 1000 * (stats[-1]["delay"] - stats[0]["delay"]) /
                                max(1, stats[-1]["emitted"] - stats[0]["emitted"])}
                print("sent -> shown over %.0f s, %d pictures (%d unread): p50 %.0f ms, p95 %.0f ms, max %.0f ms; "
                      "sent -> received p50 %.0f ms; jitter buffer %.1f ms; page clock off by %.1f ms" % (
                          args.seconds, len(frames), unread, r["latency"]["p50"], r["latency"]["p95"],
                          r["latency"]["max"], r["latency"]["received_p50"], r["latency"]["jitter_buffer_ms"],
                          t["clockOffset"]), flush=True)
                if "stall" in parts:
                    stall_study(browser, take, gateway, sent, r)
                close_all()
            if "cpu" in parts:
                r["cpu"] = {}
                for name in names:
                    r["cpu"][name] = cpu_study(name, open_sessions, close_all, gateway, device_state, rtsp_port, work,
                                               film if name == "film" else None)
        finally:
            if browser:
                browser.quit()
            for p in reversed(processes):
                p.stop()
            shutil.rmtree(work, ignore_errors=True)
    if os.environ.get("ZEVRIN_BENCH_JSON"):
        with open(os.environ["ZEVRIN_BENCH_JSON"], "w") as f:
            json.dump(results, f, indent=1)


def per_second(frames, stats, sent, start):
    """Rows (second from `start`, shown-latency p50, max, jitter buffer ms per emitted picture)."""
    times = sent.read()
    rows = []
    for second in range(-3, 10):
        lo, hi = start + 1000 * second, start + 1000 * (second + 1)
        shown, _, _ = latencies([f for f in frames if lo <= f["shown"] < hi], times)
        inside = [s for s in stats if lo <= s["at"] < hi + 250]
        buffer = None
        if len(inside) >= 2 and inside[-1]["emitted"] > inside[0]["emitted"]:
            buffer = 1000 * (inside[-1]["delay"] - inside[0]["delay"]) / (inside[-1]["emitted"] - inside[0]["emitted"])
        rows.append((second, percentile(shown, 50) if shown else None, max(shown) if shown else None, len(shown),
                     buffer))
    return rows


def stall_study(browser, take, gateway, sent, r):
    take()
    time.sleep(3)
    start = time.time() * 1000
    os.kill(gateway.proc.pid, signal.SIGSTOP)
    time.sleep(0.7)
    os.kill(gateway.proc.pid, signal.SIGCONT)
    time.sleep(10)
    t = take()
    rows = per_second(t["frames"], t["stats"], sent, start)
    r["stall"] = rows
    print("gateway stopped 0.7 s at second 0: second, latency p50/max ms, pictures shown, jitter buffer ms")
    for second, p50, worst, count, buffer in rows:
        print("  %3d  %6s  %6s  %3d  %6s" % (second, "-" if p50 is None else "%.0f" % p50,
                                             "-" if worst is None else "%.0f" % worst, count,
                                             "-" if buffer is None else "%.1f" % buffer), flush=True)


def cpu_study(name, open_sessions, close_all, gateway, device_state, rtsp_port, work, source, seconds=15):
    """The gateway's CPU per picture of device `name` with 0, 1, 2, 4 sessions, against one decode."""
    pid = gateway.proc.pid
    rows = {}
    for count in [0, 1, 2, 4]:
        if count:
            open_sessions(count, name)
        time.sleep(2)
        c0, n0 = cpu_seconds(pid), device_state(name)["video_frames"]
        time.sleep(seconds)
        c1, n1 = cpu_seconds(pid), device_state(name)["video_frames"]
        rows[count] = {"cpu_ms_per_picture": 1000 * (c1 - c0) / max(1, n1 - n0), "pictures": n1 - n0,
                       "cpu_percent": 100 * (c1 - c0) / seconds}
        if count:
            close_all()
    if source is None:
        # The live pictures as the gateway passes them on: taken from its RTSP path.
        source = os.path.join(work, name + ".mkv")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-rtsp_transport", "tcp", "-i",
                        "rtsp://127.0.0.1:%d/%s" % (rtsp_port, name), "-t", "10", "-c", "copy", "-y", source],
                       check=True)
    bench = subprocess.run(["ffmpeg", "-benchmark", "-threads", "1", "-i", source, "-f", "null", "-"],
                           capture_output=True, text=True)
    utime = float(re.search(r"utime=([\d.]+)s", bench.stderr)[1])
    stime = float(re.search(r"stime=([\d.]+)s", bench.stderr)[1])
    decoded = int(re.findall(r"frame=\s*(\d+)", bench.stderr)[-1])
    decode_ms = 1000 * (utime + stime) / decoded
    kbps = os.path.getsize(source) * 8 / 1000 / (decoded / FPS)
    base = rows[0]["cpu_ms_per_picture"]
    print("%s (%.0f kbit/s): the gateway's CPU per picture (%d s each) with N sessions; above none, per session, "
          "against decoding one picture (%.2f ms, ffmpeg, one thread)" % (name, kbps, seconds, decode_ms))
    for count, row in rows.items():
        per_session = (row["cpu_ms_per_picture"] - base) / count if count else 0
        row["per_session_ms"] = per_session
        row["of_decode"] = per_session / decode_ms
        print("  %d  %.3f ms (%.1f %% of a core)  %s" % (
            count, row["cpu_ms_per_picture"], row["cpu_percent"],
            "%.3f ms, %.2fx" % (per_session, per_session / decode_ms) if count else "-"), flush=True)
    return {"decode_ms_per_picture": decode_ms, "kbps": kbps, "sessions": rows}


if __name__ == "__main__":
    sys.exit(main())
