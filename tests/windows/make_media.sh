#!/usr/bin/env bash
# Makes the Windows chain tests' media with the build machine's FFmpeg, and
# the native decoder's results they are compared with.
#   make_media.sh OUTDIR
# Video: 160x120, 10 pictures of a moving test pattern, one access unit
# delimiter before each picture (the tests cut the stream there), as H.264 and
# HEVC; the MD5 of the natively decoded YUV 4:2:0 pictures and the first
# picture scaled to 320x240 BGRA (fast bilinear, as the player draws).
# Sound: half a second of a 1 kHz tone at 1/8 of full scale, as ADTS AAC
# (48 kHz mono) and as raw G.711 A-law and mu-law (8 kHz mono).
set -euo pipefail
out=$1
mkdir -p "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

pattern=(-f lavfi -i testsrc=size=160x120:rate=25 -frames:v 10 -pix_fmt yuv420p)
ff "${pattern[@]}" -c:v libx264 -preset veryfast -bsf:v h264_metadata=aud=insert -f h264 "$out/clip.h264"
ff "${pattern[@]}" -c:v libx265 -preset veryfast -x265-params log-level=error \
  -bsf:v hevc_metadata=aud=insert -f hevc "$out/clip.hevc"
for codec in h264 hevc; do
  ff -i "$out/clip.$codec" -f rawvideo -pix_fmt yuv420p - | md5sum | cut -d' ' -f1 >"$out/clip.$codec.md5"
  ff -i "$out/clip.$codec" -frames:v 1 -vf scale=320:240:flags=fast_bilinear -pix_fmt bgra \
    -f rawvideo "$out/clip.$codec.bgra"
done

tone=(-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=0.5)
ff "${tone[@]}" -c:a aac -b:a 96k -f adts "$out/tone.aac"
ff "${tone[@]}" -ar 8000 -c:a pcm_alaw -f alaw "$out/tone.alaw"
ff "${tone[@]}" -ar 8000 -c:a pcm_mulaw -f mulaw "$out/tone.mulaw"
