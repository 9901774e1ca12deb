#!/usr/bin/env bash
# Makes the media tests' files in folder $1: MPEG-4 and 3GPP files written by
# ffmpeg, Flash headers, and JPEGs from Debian packages (imagemagick-6-doc,
# golang-github-rwcarlsen-goexif-dev) with their pixels decoded by ImageMagick
# as the reference the host's drawing is compared with.
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
video() { echo -f lavfi -i "testsrc=size=$1:rate=5:duration=0.4"; }
tone="-f lavfi -i sine=duration=0.4:sample_rate=8000"

# shellcheck disable=SC2046
{
  ff $(video 64x48) $tone -c:v libx264 -c:a aac h264_aac.mp4
  ff $(video 64x48) $tone -c:v libx264 -c:a aac -movflags +faststart h264_aac_faststart.mp4
  ff $(video 64x48) -c:v mpeg4 mpeg4.mp4
  ff $tone -c:a aac aac_only.mp4
  ff $(video 176x144) $tone -c:v h263 -c:a aac -ac 1 h263_aac.3gp
  ff $(video 64x48) -c:v libx264 h264.3gp
  ff $(video 64x48) $tone -c:v mpeg4 -c:a aac mpeg4_aac.3gp
}
# ffmpeg here has no AMR encoder; it muxes AMR frames as they are. Twenty
# frames of the 4.75 kbit/s mode (a header byte 0x04 and 12 bytes each).
python3 -c "import sys; sys.stdout.buffer.write(b'#!AMR\n' + (b'\x04' + bytes(12)) * 20)" > frames.amr
# shellcheck disable=SC2046
ff $(video 176x144) -i frames.amr -c:v h263 -c:a copy -shortest h263_amr.3gp

# Flash: uncompressed ("FWS") and zlib-compressed ("CWS") headers: signature,
# version, file length, and the first bytes of the frame rectangle.
printf 'FWS\x0a\x20\x00\x00\x00\x78\x00\x05\x5f\x00\x00\x0f\xa0\x00\x00\x18\x01\x00' > flash.swf
printf 'CWS\x0a\x20\x00\x00\x00\x78\x9c\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a' > compressed.swf

magick=/usr/share/doc/imagemagick-6-common/html
exif=/usr/share/gocode/src/github.com/rwcarlsen/goexif/exif
for file in "$magick/images/rose.jpg" "$magick/images/wizard.jpg" "$magick/images/objects.jpg" \
            "$exif/samples/2004-01-11-22-45-15-sep-2004-01-11-22-45-15a.jpg"; do
  if [ ! -f "$file" ]; then
    echo "make_media_data: $file is missing; run scripts/setup (it installs the package)" >&2
    exit 1
  fi
done
# rose: baseline; wizard: progressive; objects: greyscale; all JFIF.
cp "$magick/images/rose.jpg" baseline.jpg
cp "$magick/images/wizard.jpg" progressive.jpg
cp "$magick/images/objects.jpg" grey.jpg
# A camera's Exif block (its picture was cut away in the package).
cp "$exif/samples/2004-01-11-22-45-15-sep-2004-01-11-22-45-15a.jpg" exif.jpg
# The splash screen's square, scaled by ImageMagick (a JFIF baseline file).
/usr/bin/convert baseline.jpg -resize '100x100!' -quality 90 square.jpg
for name in baseline progressive grey square; do
  /usr/bin/convert "$name.jpg" -depth 8 "rgb:$name.rgb"
  /usr/bin/identify -format '%w %h\n' "$name.jpg" > "$name.size"
done
# Small progressive JFIF files, colour with full and with halved chroma, whose
# frame size the size tests rewrite.
/usr/bin/convert -size 16x16 gradient:red-blue -interlace JPEG -sampling-factor 4:4:4 full_chroma.jpg
/usr/bin/convert -size 16x16 gradient:red-blue -interlace JPEG -sampling-factor 4:2:0 half_chroma.jpg
