# Seeds for the picture fuzz target, made by ImageMagick: small PNG files of every colour type,
# with transparency, 16-bit samples and interlacing (runs before fuzz.sh, which uses them).
set -euo pipefail
seeds="$ROOT/out/build-fuzz/seeds/picture_decode"
mkdir -p "$seeds"
# picture NAME SOURCE OPTIONS... [FORMAT]: a 9x7 picture from SOURCE written as FORMAT (PNG) NAME.png.
picture() {
  local name=$1 source=$2
  shift 2
  local format=PNG
  case "${*: -1}" in PNG8) format=PNG8; set -- "${@:1:$#-1}" ;; esac
  convert -size 9x7 "$source" "$@" "$format:$seeds/$name.png"
}
picture rgb8 gradient:red-blue -depth 8 -define png:color-type=2
picture rgb16-interlaced gradient:red-blue -depth 16 -define png:color-type=2 -interlace PNG
picture grey1 gradient:white-black -define png:color-type=0 -define png:bit-depth=1
picture grey2-interlaced gradient:white-black -define png:color-type=0 -define png:bit-depth=2 -interlace PNG
picture grey16 gradient:white-black -depth 16 -define png:color-type=0
picture palette8 gradient:red-green -colors 5 -define png:color-type=3
picture palette-cut-out gradient:red-green -colors 5 -fuzz 30% -transparent red PNG8
picture rgba8 gradient:red-blue -depth 8 -alpha set -channel A -evaluate set 40% +channel -define png:color-type=6
picture rgba16-interlaced gradient:red-blue -depth 16 -alpha set -channel A -evaluate set 70% +channel \
  -define png:color-type=6 -interlace PNG
picture grey-alpha8 gradient:white-black -depth 8 -alpha set -channel A -evaluate set 50% +channel -define png:color-type=4
echo "picture seeds: $(ls "$seeds" | wc -l) PNG files"
