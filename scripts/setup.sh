#!/usr/bin/env bash
# Installs every Debian package Zevrin needs to build, test and run.
# Idempotent: packages already installed are skipped; safe to run again.
#   scripts/setup.sh            what the Linux build and its tests need
#   scripts/setup.sh windows    that, and the Windows cross build's tools
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ clang libclang-rt-14-dev cmake ninja-build pkg-config git ca-certificates
  # a fast linker for the test builds' many programs
  mold
  # the layout check of the sources (scripts/check_format.sh)
  clang-format
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # FFmpeg: decoders for the player, encoders (libx264, libx265, aac, G.711) for the virtual device,
  # libavformat muxers for record and push; the ffmpeg program (with its rtmp and srt
  # protocols) is the RTSP client and the RTMP/SRT server of the tests
  libavcodec-dev libavformat-dev libavutil-dev libswresample-dev libswscale-dev ffmpeg
  # zevrin-cli serve: GStreamer's RTSP server; appsrc (base), rtph264pay/rtph265pay,
  # rtpmp4gpay, rtppcmupay/rtppcmapay (good), h264parse/h265parse (bad), aacparse (good)
  libgstrtspserver-1.0-dev libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  # drawing and sound (libyuv: SIMD conversion and scaling of pictures)
  libxcb1-dev libxcb-shm0-dev libsdl2-dev libyuv-dev
  # render benchmark: the X server's own scaling as a candidate (RENDER)
  libxcb-render0-dev
  # viewer
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # headless display and GUI test drivers
  xvfb xauth xdotool x11-utils x11-apps imagemagick
  # a Wayland session for the viewer's tests: a compositor with XWayland, and
  # Qt's wayland platform as a desktop has it
  weston xwayland qt6-wayland
  # the wall benchmark counts drawn pictures with the X DAMAGE extension
  libxcb-damage0-dev
  # the tools: zevrin-device hashes uploaded images with Nettle; command lines (CLI11)
  # and zevrin-cli's --json output (nlohmann-json) come from header-only libraries
  nettle-dev libcli11-dev nlohmann-json3-dev
  # zevrin-gateway: its configuration (yaml-cpp), HTTP API with digest
  # authentication (libsoup 3), systemd readiness and watchdog (libsystemd);
  # curl is its tests' HTTP client
  libyaml-cpp-dev libsoup-3.0-dev libsystemd-dev curl
  # zevrin-gateway's WHEP: webrtcbin, DTLS/SRTP and the AAC decoder faad (plugins-bad above)
  # with webrtcbin's library (-dev), ICE (nice); Opus (base) and the G.711 payloaders (good)
  # are above. Its test drives a headless Chromium through Selenium (the system python3)
  libgstreamer-plugins-bad1.0-dev gstreamer1.0-nice
  # `transcode: h264`: HEVC decoded by libde265dec (plugins-bad above), encoded by x264enc (ugly)
  gstreamer1.0-plugins-ugly
  chromium chromium-driver python3-selenium
  # network test helpers
  socat procps psmisc
  # the start-picture generator's caption font
  fonts-dejavu-core
  # Debian packages (cpack -G DEB): dpkg-shlibdeps computes their dependencies and
  # needs file to tell programs and libraries apart
  dpkg-dev file
)

# The Windows build (scripts/test.sh windows, docs/windows.md).
WINDOWS_PACKAGES=(
  # mingw-w64 cross compilers, posix thread model: std::thread needs it
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  # FFmpeg's x86 assembly; dpkg-source unpacks Debian's FFmpeg and SDL2 sources
  nasm dpkg-dev make
  # Wine runs the tests: 64-bit, and 32-bit from the i386 architecture
  wine64 wine32:i386
  # the viewer's installer (cpack -G NSIS)
  nsis
)
if [ "${1:-}" = windows ]; then
  PACKAGES+=("${WINDOWS_PACKAGES[@]}")
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#PACKAGES[@]} packages already installed"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if [[ " ${missing[*]} " == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
