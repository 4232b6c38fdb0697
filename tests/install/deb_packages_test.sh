#!/bin/bash
# deb_packages_test.sh BUILD PREFIX LIBDIR README
# Makes the Debian packages of the build tree, checks what each holds and
# depends on, unpacks them all into one temporary root and builds and runs
# the example against that root.
set -euo pipefail
build=$1 prefix=$2 libdir=$3 readme=$4
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" > "$tmp/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$tmp/cpack.log")"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
p=${prefix#/}
l=$p/$libdir

# package | files it must hold | dependencies its Depends line must name
checks=(
  "libzevrin-netsdk1|$l/libzevrin-netsdk.so.1 $l/libzevrin-netsdk.so.$version|libc6 libstdc++6"
  "libzevrin-playsdk1|$l/libzevrin-playsdk.so.1 $l/libzevrin-playsdk.so.$version|libc6 libavcodec59 libswscale6 libsdl2-2.0-0 libxcb1"
  "libzevrin-dev|$p/include/zevrin/netsdk.h $p/include/zevrin/playsdk.h $p/include/zevrin/version.h $p/include/zevrin/stream_params.h $l/libzevrin-netsdk.so $l/libzevrin-playsdk.so $l/pkgconfig/zevrin-netsdk.pc $l/pkgconfig/zevrin-playsdk.pc $l/cmake/Zevrin/ZevrinConfig.cmake $l/cmake/Zevrin/ZevrinConfigVersion.cmake $l/cmake/Zevrin/ZevrinTargets.cmake|libzevrin-netsdk1 libzevrin-playsdk1"
  "zevrin|$p/bin/zevrin $p/bin/zevrin-device $p/bin/zevrin-cli $p/share/applications/zevrin.desktop $p/share/icons/hicolor/64x64/apps/zevrin.png $p/share/icons/hicolor/scalable/apps/zevrin.svg|libzevrin-netsdk1 libzevrin-playsdk1 libc6 libqt6widgets6 libnettle8"
)
mkdir -p "$tmp/root"
for check in "${checks[@]}"; do
  IFS='|' read -r name files depends <<< "$check"
  deb=$(ls "$tmp/out/${name}_"*.deb 2>/dev/null) || fail "no package $name in: $(ls "$tmp/out")"
  listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for f in $files; do
    grep -qx "./$f" <<< "$listing" || fail "$name lacks $f"
  done
  line=$(dpkg-deb -f "$deb" Depends)
  echo "$name: Depends: $line"
  for d in $depends; do
    [[ ", $line," == *", $d "* || ", $line," == *", $d,"* ]] || fail "$name does not depend on $d"
  done
  dpkg-deb -x "$deb" "$tmp/root"
done
if [ -d "$build/relay" ]; then  # zevrin-cli has serve
  grep -q "gstreamer1.0-plugins-good" <<< "$(dpkg-deb -f "$tmp/out"/zevrin_*.deb Recommends)" ||
    fail "zevrin does not recommend the GStreamer plugins that serve needs"
fi
if [ -d "$build/tools/gateway" ]; then  # zevrin-gateway, its unit and its example configuration
  listing=$(dpkg-deb -c "$tmp/out"/zevrin_*.deb | awk '{print $6}')
  for f in "$p/bin/zevrin-gateway" "$p/lib/systemd/system/zevrin-gateway.service"; do
    grep -qx "./$f" <<< "$listing" || fail "zevrin lacks $f"
  done
  if [ "$prefix" = /usr ]; then
    grep -qx "./etc/zevrin/gateway.yaml" <<< "$listing" || fail "zevrin lacks etc/zevrin/gateway.yaml"
    dpkg-deb --ctrl-tarfile "$(ls "$tmp/out"/zevrin_*.deb)" | tar -xO ./conffiles | grep -qx /etc/zevrin/gateway.yaml ||
      fail "/etc/zevrin/gateway.yaml is not a conffile of zevrin"
  fi
fi
# Each library package depends on its own version of the others, exactly.
grep -q "libzevrin-netsdk1 (= $version)" <<< "$(dpkg-deb -f "$tmp/out"/libzevrin-dev_*.deb Depends)" ||
  fail "libzevrin-dev does not pin libzevrin-netsdk1 (= $version)"
[ "$(find "$tmp/out" -maxdepth 1 -name "*.deb" | wc -l)" -eq ${#checks[@]} ] || fail "unexpected packages: $(ls "$tmp/out")"

"$here/use_installed_tree.sh" "$tmp/root" "$prefix" "$libdir" "$readme" "$tmp/root$prefix/bin/zevrin-device" \
  "$tmp/work" netsdk playsdk
