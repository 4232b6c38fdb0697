#!/usr/bin/env bash
# Writes zevrin.exe's icon: the eight colour bars of the device's test
# picture in a dark frame, at 16, 32 and 48 pixels, 32-bit with alpha.
#   make_icon.sh OUTPUT.ico
set -euo pipefail
out=$1
SIZES=(16 32 48)
# The bars as blue, green, red (the bitmap's byte order).
BARS=("eb eb eb" "00 ff ff" "ff ff 00" "00 ff 00" "ff 00 ff" "00 00 ff" "ff 00 00" "10 10 10")
FRAME="40 20 10"

le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
hex() { local b; for b in "$@"; do printf '\\x%s' "$b"; done; }

mask_row() { echo $(( ($1 + 31) / 32 * 4 )); }
image_size() { echo $(( 40 + $1 * $1 * 4 + $(mask_row "$1") * $1 )); }

# One image: header, pixels bottom-up, an all-opaque mask. The pixels'
# escapes are made once per colour: a subshell per pixel takes seconds.
image() {
  local n=$1 x y data border bar rows frame_pixel bar_pixels=() b
  border=$(( n / 16 ))
  [ "$border" -ge 1 ] || border=1
  # shellcheck disable=SC2086
  frame_pixel=$(hex $FRAME ff)
  # shellcheck disable=SC2086
  for b in "${BARS[@]}"; do bar_pixels+=("$(hex $b ff)"); done
  data="$(le32 40)$(le32 "$n")$(le32 $(( 2 * n )))$(le16 1)$(le16 32)$(le32 0)"
  data+="$(le32 $(( n * n * 4 + $(mask_row "$n") * n )))$(le32 0)$(le32 0)$(le32 0)$(le32 0)"
  for (( y = n - 1; y >= 0; y-- )); do
    for (( x = 0; x < n; x++ )); do
      if (( x < border || y < border || x >= n - border || y >= n - border )); then
        data+=$frame_pixel
      else
        bar=$(( (x - border) * 8 / (n - 2 * border) ))
        data+=${bar_pixels[$bar]}
      fi
    done
  done
  rows=$(( n * $(mask_row "$n") ))
  for (( y = 0; y < rows; y++ )); do data+='\x00'; done
  printf '%s' "$data"
}

header="$(le16 0)$(le16 1)$(le16 ${#SIZES[@]})"
offset=$(( 6 + 16 * ${#SIZES[@]} ))
for n in "${SIZES[@]}"; do
  header+="$(printf '\\x%02x\\x%02x' "$n" "$n")\\x00\\x00$(le16 1)$(le16 32)$(le32 "$(image_size "$n")")$(le32 "$offset")"
  offset=$(( offset + $(image_size "$n") ))
done
{
  printf '%b' "$header"
  for n in "${SIZES[@]}"; do printf '%b' "$(image "$n")"; done
} >"$out.part"
mv "$out.part" "$out"
