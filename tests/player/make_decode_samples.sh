#!/usr/bin/env bash
# Makes the decoding tests' samples with the build machine's ffmpeg, from the
# table the tests compile in (decode_sample_recipes.inc), for programs that
# cannot run ffmpeg themselves (the Windows build's, under Wine).
#   make_decode_samples.sh OUTDIR
set -euo pipefail
out=$1
table=$(dirname "$0")/decode_sample_recipes.inc
mkdir -p "$out"
made=0
while IFS=$'\t' read -r file arguments; do
  # shellcheck disable=SC2086 # the arguments are words, as on the ffmpeg command line
  ffmpeg -nostdin -hide_banner -loglevel error -y $arguments "$out/$file.part"
  mv "$out/$file.part" "$out/$file"
  made=$((made + 1))
done < <(sed -n 's/^ZEVRIN_DECODE_SAMPLE([A-Za-z0-9]*, "\([^"]*\)", "\([^"]*\)")$/\1\t\2/p' "$table")
[ "$made" -gt 0 ] || { echo "make_decode_samples: no sample in $table" >&2; exit 1; }
touch "$out/complete"
