#!/bin/bash
# install_tree_test.sh BUILD LIBDIR README DEVICE [COMPONENTS...]
# `cmake --install` into a temporary prefix, then the tree moved elsewhere:
# the example must still build and run from its new place.
set -euo pipefail
build=$1 libdir=$2 readme=$3 device=$4
shift 4
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build" --prefix "$tmp/first" > "$tmp/install.log"
mv "$tmp/first" "$tmp/moved"
"$here/use_installed_tree.sh" "$tmp/moved" "" "$libdir" "$readme" "$device" "$tmp/work" "$@"
