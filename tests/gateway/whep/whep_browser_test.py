#!/usr/bin/python3
"""zevrin-gateway's WHEP endpoint in a real headless Chromium (Selenium).

Runs in a network namespace of its own with only the loopback interface up
(re-executes itself under `unshare -n`). zevrin-devices sending H.264 with
AAC, with G.711 and without sound, and two sending HEVC (one with
`transcode: h264`), behind one zevrin-gateway; a test page served from
another origin POSTs the offers. Checks that each picture plays (size, time,
decoded frames, not black) with its sound as the expected codec, that DELETE
ends the session, that the HEVC device gets a clear refusal and the
transcoded one plays; then the gateway's own page plays every playable
device, and a second browser stopped dead is dropped while the page's
picture of the same device goes on. With zevrin-cli given (third
argument): the page's settings panel changes a device (read back with
zevrin-cli), a device killed and started again moves again in its tile, and
a gateway with users refuses a wrong password. Exit 77: skipped (no Chromium)."""

import http.server
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

SKIP = 77
WIDTH, HEIGHT = 352, 288
HERE = os.path.dirname(os.path.abspath(__file__))
# name: (video codec, sound, the sound codec the browser should get; None: no sound)
DEVICES = {
    "aac": ("h264", "aac", "audio/opus"),
    "mulaw": ("h264", "mulaw", "audio/PCMU"),
    "silent": ("h264", "off", None),
    "hevc": ("hevc", "aac", None),
    "hevc-h264": ("hevc", "off", None),
    "sparse": ("h264", "off", None),
}
# Pictures between key frames (25 a second); 10 unless named here. "sparse"
# sends one every 3 s: its first key frame after a browser connects mostly
# comes seconds after the session's start, which once lost its first packets.
KEYGOP = {"sparse": 75}
# Devices with `transcode: h264`: their HEVC plays in browsers as H.264.
TRANSCODED = {"hevc-h264"}


def skip(why):
    print("SKIP: " + why)
    sys.exit(SKIP)


def wait_until(what, done, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = done()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


PLAY = "play(arguments[0]).then(arguments[1], (e) => arguments[1]({status: -1, body: String(e)}))"


def process_tree(pid):
    """`pid` and all its descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue
            children.setdefault(parent, []).append(int(entry))
    tree, todo = [], [pid]
    while todo:
        p = todo.pop()
        tree.append(p)
        todo.extend(children.get(p, []))
    return tree


def wall_decoded(browser):
    """Pictures decoded by the wall page's tile of the device "aac"."""
    return browser.execute_script("""
        for (const tile of document.querySelectorAll(".tile"))
          if (tile.querySelector(".label").firstChild.textContent === "aac")
            return tile.querySelector("video").getVideoPlaybackQuality().totalVideoFrames;
        return 0;""")


def tile_decoded(browser, name):
    """Pictures decoded by the wall page's tile of the device `name`."""
    return browser.execute_script("""
        for (const tile of document.querySelectorAll(".tile"))
          if (tile.querySelector(".label").firstChild.textContent === arguments[0])
            return tile.querySelector("video").getVideoPlaybackQuality().totalVideoFrames;
        return 0;""", name)


def cli_video(cli_program, port):
    """The device's video encoder settings, as zevrin-cli reads them."""
    out = subprocess.run([cli_program, "--device", "127.0.0.1:%d" % port, "get", "video", "--json"],
                         capture_output=True, text=True, timeout=30, check=True).stdout
    return json.loads(out)


def settings_on_the_page(browser, name, port, cli_program):
    """The wall page's settings panel of `name` (its large view): a change applied reaches the device,
    an out-of-range value is refused next to its field, Reset asks first and resets."""
    from selenium.common.exceptions import StaleElementReferenceException
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support import expected_conditions
    from selenium.webdriver.support.ui import WebDriverWait
    before = cli_video(cli_program, port)
    tile = [t for t in browser.find_elements(By.CSS_SELECTOR, ".tile")
            if t.find_element(By.CSS_SELECTOR, ".label").text.startswith(name)][0]
    browser.execute_script("arguments[0].click()", tile)
    # Device exchanges have time-outs of a few seconds; 20 s is far above a read on loopback.
    # The panel is drawn anew after each answer: an element found just before is then gone.
    wait = WebDriverWait(browser, 20, ignored_exceptions=[StaleElementReferenceException])
    quality = wait.until(lambda b: tile.find_element(By.CSS_SELECTOR, "input[name='video.quality']"))
    assert quality.get_attribute("max") == "10", quality.get_attribute("max")
    wanted = 9 if before["quality"] != 9 else 8
    quality.clear()
    quality.send_keys(str(wanted))
    tile.find_element(By.CSS_SELECTOR, "button.apply").click()
    wait.until(lambda b: tile.find_element(By.CSS_SELECTOR, ".verdict").text == "Applied.")
    assert cli_video(cli_program, port)["quality"] == wanted

    bitrate = tile.find_element(By.CSS_SELECTOR, "input[name='video.bitrate']")
    bitrate.clear()
    bitrate.send_keys("999999")
    tile.find_element(By.CSS_SELECTOR, "button.apply").click()
    error = wait.until(lambda b: tile.find_element(By.CSS_SELECTOR, ".error[data-field='video.bitrate']").text)
    assert "from 16 to 200000" in error, error
    assert cli_video(cli_program, port)["bitrate"] == before["bitrate"]

    tile.find_element(By.CSS_SELECTOR, "button.reset").click()
    wait.until(expected_conditions.alert_is_present()).accept()
    wait.until(lambda b: tile.find_element(By.CSS_SELECTOR, ".verdict").text == "The device was reset.")
    assert cli_video(cli_program, port)["quality"] == before["quality"]
    browser.execute_script("arguments[0].click()", tile)  # back to the wall


def wrong_password_refused(gateway_program, work, device_port):
    """A gateway with `users`: the settings API refuses a wrong password and answers the right one."""
    users = os.path.join(work, "users")
    with open(users, "w") as f:  # alice's password is "secret": HA1 = MD5("alice:zevrin:secret")
        f.write("alice:zevrin:61ba607dd3677333ad28dd70b6837d2b\n")
    config = os.path.join(work, "guarded.yaml")
    with open(config, "w") as f:
        f.write("rtsp: 127.0.0.1:0\nhttp: 127.0.0.1:0\nusers: %s\nrecording:\n  dir: %s\ndevices:\n"
                "  guarded:\n    address: 127.0.0.1:%d\n" % (users, work, device_port))
    guarded = Process([gateway_program, "--config", config])
    try:
        port = int(wait_until("the guarded gateway's HTTP port", lambda: (
            re.search(r"http listening on 127\.0\.0\.1:(\d+)", guarded.log()) or [0, 0])[1], 15))
        url = "http://127.0.0.1:%d/api/devices/guarded/config" % port

        def status(password):
            passwords = urllib.request.HTTPPasswordMgrWithDefaultRealm()
            passwords.add_password(None, url, "alice", password)
            opener = urllib.request.build_opener(urllib.request.HTTPDigestAuthHandler(passwords))
            try:
                with opener.open(url, timeout=20) as r:
                    return r.status
            except urllib.error.HTTPError as e:
                return e.code

        assert status("wrong") == 401
        # The HTTP server listens before the device is started: until then it is unknown (404).
        wait_until("the right password let in", lambda: status("secret") == 200, 15)
        assert "secret" not in guarded.log(), guarded.log()
    finally:
        assert guarded.stop() == 0, guarded.log()


def playing_picture(browser, what):
    """Waits for the player page's picture to show and then move on by 10 frames; checks its
    size and that it is neither black nor flat. Returns the later picture."""
    def picture():
        return browser.execute_script("return picture()")

    first = wait_until(what, lambda: (lambda p: p if p["decoded"] > 0 and p["width"] else None)(picture()), 15)
    later = wait_until(what + " moving", lambda: (lambda p: p if p["decoded"] >= first["decoded"] + 10
                                                  and p["time"] > first["time"] else None)(picture()), 10)
    assert (later["width"], later["height"]) == (WIDTH, HEIGHT), (what, later)
    # The device's test picture is bright and varied; black or flat is a fault.
    assert later["mean"] > 20 and later["spread"] > 10, (what, later)
    return later


def check_transcoded(browser, page, post, devices, gateway):
    """An HEVC device with `transcode: h264` plays: decoded, at its size, moving, and the
    transcoder stops with its last session."""
    for name in sorted(TRANSCODED):
        t0 = time.monotonic()
        browser.get(page)
        answered = post(name)
        assert answered["status"] == 201, (name, answered)

        later = playing_picture(browser, name + ": the transcoded picture")
        assert "transcoding HEVC to H.264" in gateway.log(), gateway.log()
        print("%s: HEVC transcoded to H.264: POST to first frame %.0f ms; %d frames decoded"
              % (name, later["firstFrameMs"], later["decoded"]))
        assert browser.execute_async_script("stop().then(arguments[0])") == 200
        wait_until(name + ": the transcoder stopped with its last session",
                   lambda: "transcoding stopped" in gateway.log(), 5)
        assert devices()[name]["clients"]["whep"] == 0
        print("%s: checked in %.1f s" % (name, time.monotonic() - t0))


class Process:
    """A program whose output (standard output and error) is collected for the test to read."""

    def __init__(self, args):
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.err = ""
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for line in self.proc.stdout:
            with self.lock:
                self.err += line

    def log(self):
        with self.lock:
            return self.err

    def stop(self):
        """Its exit status, after SIGTERM (SIGKILL after 20 s)."""
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.reader.join(5)
        return self.proc.returncode


def main():
    device_program, gateway_program = sys.argv[1], sys.argv[2]
    cli_program = sys.argv[3] if len(sys.argv) > 3 else None
    chromium = shutil.which("chromium")
    driver = shutil.which("chromedriver")
    if not chromium or not driver:
        skip("chromium and chromium-driver are not installed (scripts/setup.sh installs them)")
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        skip("python3-selenium is not installed (scripts/setup.sh installs it)")
    if os.environ.get("ZEVRIN_WHEP_NETNS") != "1":
        # Loopback only: nothing the test does can leave this host.
        os.environ["ZEVRIN_WHEP_NETNS"] = "1"
        script = "ip link set lo up && exec \"$0\" \"$@\""
        os.execvp("unshare", ["unshare", "-n", "sh", "-c", script, sys.executable, os.path.abspath(__file__)]
                  + sys.argv[1:])

    work = tempfile.mkdtemp(prefix="zevrin-whep-")
    processes = []
    browsers = []
    frozen = []  # stopped browser processes, let go at the end whatever happens
    try:
        ports = {}

        def start_device(name):
            """Starts the device `name`: the first time on a free port it takes itself and says
            (ports picked beforehand could come back twice), again on that same port."""
            codec, audio, _ = DEVICES[name]
            device = Process([device_program, "--listen", "127.0.0.1:%d" % ports.get(name, 0), "--video",
                              "%dx%d" % (WIDTH, HEIGHT), "--keygop", str(KEYGOP.get(name, 10)), "--codec", codec,
                              "--audio", audio])
            ports[name] = int(wait_until(name + " device listening", lambda d=device: (re.search(
                r"listening on 127\.0\.0\.1:(\d+)", d.log()) or [0, 0])[1], 10))
            return device

        for name in DEVICES:
            processes.append(start_device(name))
        config = os.path.join(work, "gateway.yaml")
        with open(config, "w") as f:
            f.write("rtsp: 127.0.0.1:0\nhttp: 127.0.0.1:0\nrecording:\n  dir: %s\ndevices:\n" % work)
            for name, port in ports.items():
                f.write("  %s:\n    address: 127.0.0.1:%d\n" % (name, port))
                if name in TRANSCODED:
                    f.write("    transcode: h264\n")
        gateway = Process([gateway_program, "--config", config])
        processes.append(gateway)
        http_port = int(wait_until("the gateway's HTTP port",
                                   lambda: (re.search(r"http listening on 127\.0\.0\.1:(\d+)", gateway.log()) or [0, 0])[1],
                                   15))
        base = "http://127.0.0.1:%d" % http_port

        def devices():
            with urllib.request.urlopen(base + "/api/devices", timeout=5) as r:
                return {d["name"]: d for d in json.load(r)["devices"]}

        wait_until("both devices served", lambda: all(d["serving"] for d in devices().values()), 15)

        # The test page comes from another origin: the gateway's CORS headers are needed.
        class Page(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=HERE, **kwargs)

            def log_message(self, *args):
                pass

        page_server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
        threading.Thread(target=page_server.serve_forever, daemon=True).start()
        page = "http://localhost:%d/player.html" % page_server.server_address[1]

        def options_for(profile):
            options = webdriver.ChromeOptions()
            options.binary_location = chromium
            for flag in ["--headless=new", "--no-sandbox", "--allow-loopback-in-peer-connection",
                         "--autoplay-policy=no-user-gesture-required", "--disable-gpu", "--disable-dev-shm-usage",
                         "--disable-features=WebRtcHideLocalIpsWithMdns",
                         "--user-data-dir=" + os.path.join(work, profile)]:
                options.add_argument(flag)
            return options

        browser = webdriver.Chrome(service=Service(executable_path=driver), options=options_for("first"))
        browsers.append(browser)
        browser.set_script_timeout(20)
        browser.get(page)

        def post(name):
            return browser.execute_async_script(PLAY, base + "/" + name + "/whep")

        # HEVC: a clear refusal, said in the body and in the log.
        refused = post("hevc")
        assert refused["status"] == 406, refused
        assert "HEVC" in refused["body"] and "H.264" in refused["body"], refused
        assert "sends HEVC" in gateway.log(), gateway.log()

        for name, (codec, _, sound_codec) in DEVICES.items():
            if codec != "h264":
                continue
            browser.get(page)  # a fresh peer connection
            answered = post(name)
            assert answered["status"] == 201, (name, answered)
            wait_until(name + ": a session counted", lambda: devices()[name]["clients"]["whep"] == 1, 10)

            later = playing_picture(browser, name + ": the picture")
            if sound_codec:
                heard = wait_until(name + ": sound", lambda: (lambda a: a if a["packets"] > 10 and a["samples"] > 0
                                                              else None)(
                    browser.execute_async_script("sound().then(arguments[0])")), 10)
                assert heard["codec"] == sound_codec, (name, heard)
            else:
                heard = browser.execute_async_script("sound().then(arguments[0])")
                assert heard["packets"] == 0, (name, heard)
            # A session starts with a whole key frame: a browser that lost part of it asks for
            # another (PLI), which a device passed through cannot give before its next one.
            assert heard["videoPli"] == 0, (name, heard)
            print("%s: POST to first frame %.0f ms; %d frames decoded; browser's video buffer %.0f ms; "
                  "sound %s, %d packets" % (name, later["firstFrameMs"], later["decoded"], heard["videoBufferMs"] or -1,
                                            heard["codec"] or "none", heard["packets"]))

            closed = gateway.log().count("closed by its client")
            assert browser.execute_async_script("stop().then(arguments[0])") == 200
            wait_until(name + ": the session closed in the log",
                       lambda: gateway.log().count("closed by its client") == closed + 1, 5)
            assert devices()[name]["clients"]["whep"] == 0
            # The device is still served after its browser went.
            assert devices()[name]["state"] == "streaming"
        check_transcoded(browser, page, post, devices, gateway)

        # The gateway's own page: a tile per device, each H.264 one playing, with its name, state and size.
        browser.get(base + "/")
        playing = [n for n, (codec, _, _) in DEVICES.items() if codec == "h264" or n in TRANSCODED]
        tiles = wait_until("the wall's tiles playing", lambda: (lambda t: t if sorted(
            n for n, v in t.items() if v["width"] == WIDTH and v["decoded"] > 0) == sorted(playing) else None)(
            browser.execute_script("""
                const out = {};
                for (const tile of document.querySelectorAll(".tile")) {
                  const v = tile.querySelector("video");
                  out[tile.querySelector(".label").firstChild.textContent] = {
                    width: v.videoWidth, decoded: v.getVideoPlaybackQuality().totalVideoFrames,
                    label: tile.querySelector(".label").textContent};
                }
                return out;""")), 20)
        assert sorted(tiles) == sorted(DEVICES), tiles
        for name in DEVICES:
            assert "streaming" in tiles[name]["label"] and "%d×%d" % (WIDTH, HEIGHT) in tiles[name]["label"], tiles
        if os.environ.get("ZEVRIN_WHEP_SCREENSHOT"):  # to look at the page by hand
            browser.save_screenshot(os.environ["ZEVRIN_WHEP_SCREENSHOT"])

        # A second browser that stops dead (SIGSTOP: no DELETE, no RTCP) is dropped, while the
        # wall's picture of the same device goes on.
        second = webdriver.Chrome(service=Service(executable_path=driver), options=options_for("second"))
        browsers.append(second)
        second.set_script_timeout(20)
        second.get(page)
        assert second.execute_async_script(PLAY, base + "/aac/whep")["status"] == 201
        wait_until("two browsers on aac", lambda: devices()["aac"]["clients"]["whep"] == 2, 10)
        wait_until("the second browser's picture",
                   lambda: second.execute_script("return picture()")["decoded"] > 0, 15)
        frozen.extend(process_tree(second.service.process.pid))
        for pid in frozen:
            os.kill(pid, signal.SIGSTOP)
        t0 = time.monotonic()
        wall_before = wall_decoded(browser)
        wait_until("the stopped browser dropped", lambda: devices()["aac"]["clients"]["whep"] == 1, 20)
        print("a browser stopped dead: its session dropped after %.1f s" % (time.monotonic() - t0))
        assert "nothing from the browser" in gateway.log()
        wait_until("the wall's picture going on", lambda: wall_decoded(browser) >= wall_before + 25, 10)

        if cli_program:
            # A device killed and started again comes back in its tile; meanwhile (the gateway waits
            # 5 s before it connects again) the page changes another device's settings.
            t0 = time.monotonic()
            back = list(DEVICES).index("silent")
            processes[back].proc.kill()
            processes[back].stop()
            wait_until("silent down", lambda: devices()["silent"]["state"] == "down", 10)
            stalled = tile_decoded(browser, "silent")
            processes[back] = start_device("silent")
            settings_on_the_page(browser, "mulaw", ports["mulaw"], cli_program)
            wrong_password_refused(gateway_program, work, ports["aac"])
            # Moving again: ten new pictures (a new session's element may count from 0 again).
            seen = {"base": stalled}

            def moving():
                n = tile_decoded(browser, "silent")
                if n < seen["base"]:
                    seen["base"] = n
                return n >= seen["base"] + 10
            # The gateway's 5 s retry delay, a key frame (0.4 s) and the page's 3 s refresh, with margin.
            wait_until("silent's tile moving again", moving, 30)
            print("settings on the page, a wrong password, a device back in its tile: %.1f s"
                  % (time.monotonic() - t0))
        # The gateway ends cleanly with sessions open (the wall's): with a sanitizer, leaks fail it here.
        for pid in frozen:
            os.kill(pid, signal.SIGCONT)
        frozen.clear()
        for b in browsers:
            b.quit()
        browsers.clear()
        t0 = time.monotonic()
        assert gateway.stop() == 0, gateway.log()
        print("the gateway stopped in %.1f s" % (time.monotonic() - t0))
        print("1 passed, 0 failed")
        return 0
    except Exception:
        for p in processes[len(DEVICES):]:
            sys.stderr.write("--- gateway log ---\n" + p.log())
        raise
    finally:
        for pid in frozen:
            try:
                os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                pass
        for b in browsers:
            b.quit()
        for p in reversed(processes):
            p.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
