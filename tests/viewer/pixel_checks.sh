# Pixel checks of screenshots (ImageMagick) and waiting, for the viewer's
# end-to-end scripts. Sourced; needs convert.

# pixels FILE X1 Y1 X2 Y2 ... -> "R G B" per point, one line each (one read
# of the file).
pixels() {
  local file=$1 format="" x y
  shift
  while [ $# -gt 1 ]; do
    x=$1; y=$2; shift 2
    format+="%[fx:int(255*p{$x,$y}.r+0.5)] %[fx:int(255*p{$x,$y}.g+0.5)] %[fx:int(255*p{$x,$y}.b+0.5)]\n"
  done
  convert "$file" -format "$format" info:
}
# near R G B WANT_R WANT_G WANT_B: each channel within 60
near() {
  local d i
  for i in 1 2 3; do
    d=$(( ${!i} - ${@:$((i + 3)):1} ))
    [ ${d#-} -le 60 ] || return 1
  done
}
# The eight bars of the device's test picture, as RGB.
BARS=("235 235 235" "255 255 0" "0 255 255" "0 255 0" "255 0 255" "255 0 0" "0 0 255" "16 16 16")
# check_bars FILE X0 Y0 W H: the picture occupies W x H at X0,Y0.
check_bars() {
  local file=$1 x0=$2 y0=$3 w=$4 h=$5 i y points=() rgb
  y=$(( y0 + h * 35 / 100 ))
  for i in 0 1 2 3 4 5 6 7; do points+=( $(( x0 + (2 * i + 1) * w / 16 )) "$y" ); done
  i=0
  while read -r rgb; do
    # shellcheck disable=SC2086
    near $rgb ${BARS[$i]} || { echo "bar $i at ${points[$((2 * i))]},$y is $rgb, wanted ${BARS[$i]}"; return 1; }
    i=$(( i + 1 ))
  done < <(pixels "$file" "${points[@]}")
  [ "$i" -eq 8 ]
}
# all_black FILE X Y W H: every sampled point is black.
all_black() {
  local file=$1 points=() rgb n=0
  for fx in 10 30 50 70 90; do
    for fy in 10 50 90; do points+=( $(( $2 + $4 * fx / 100 )) $(( $3 + $5 * fy / 100 )) ); done
  done
  while read -r rgb; do
    # shellcheck disable=SC2086
    near $rgb 0 0 0 || { echo "not black: $rgb"; return 1; }
    n=$(( n + 1 ))
  done < <(pixels "$file" "${points[@]}")
  [ "$n" -eq 15 ]
}
wait_for() {  # wait_for SECONDS COMMAND...
  local limit=$1; shift
  for _ in $(seq 1 $(( limit * 10 ))); do "$@" && return 0; sleep 0.1; done
  return 1
}

# colour_box FILE R G B: "X Y W H" of the box around every pixel within 10 %
# of that colour; "0 0 0 0" when there is none.
colour_box() {
  local box
  box=$(convert "$1" -fuzz 10% -fill black +opaque "rgb($2,$3,$4)" -fill white -opaque "rgb($2,$3,$4)" \
    -trim -format '%X %Y %w %h' info: 2>/dev/null)
  # A trim that leaves nothing gives a 1x1 page at -1.
  case $box in
    "-1 -1 "* | "") echo "0 0 0 0" ;;
    *) echo "${box//+/}" ;;
  esac
}
# find_bars FILE: "X Y W H" of the eight bars where the screenshot shows them
# side by side in their order, each at least 16 pixels wide; fails otherwise.
# For screens whose window positions are not known (a compositor's).
find_bars() {
  local i x y w h x0 y0 w0 h0 last=-1
  for i in 1 2 3 4 5 6; do
    # shellcheck disable=SC2086
    read -r x y w h < <(colour_box "$1" ${BARS[$i]})
    [ "$w" -ge 16 ] && [ "$x" -gt "$last" ] || return 1
    if [ "$i" = 1 ]; then
      x0=$x; y0=$y; w0=$w; h0=$h
    else
      # Same height and top, about the same width as the first.
      [ $(( y - y0 )) -le 2 ] && [ $(( y0 - y )) -le 2 ] && [ $(( h - h0 )) -le 2 ] && [ $(( h0 - h )) -le 2 ] || return 1
      [ $(( w * 5 )) -ge $(( w0 * 4 )) ] && [ $(( w * 4 )) -le $(( w0 * 5 )) ] || return 1
    fi
    last=$x
  done
  echo "$(( x0 - w0 )) $y0 $(( w0 * 8 )) $h0"
}
