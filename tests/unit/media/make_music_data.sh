#!/bin/sh
# Music files for the audio tests, made by the real tools: a 0.3 s tone as
# WAV (sox), MP3 with and without an ID3 tag (lame), Ogg Vorbis (oggenc),
# AAC in ADTS, in MPEG-4 and in 3GPP (ffmpeg).
set -eu
out=$1
mkdir -p "$out"
cd "$out"
sox -n -r 44100 -c 1 -b 16 -e signed tone.wav synth 0.3 sine 440 vol 0.5
sox -n -r 44100 -c 1 -b 16 -e signed long.wav synth 30 sine 330 vol 0.5
lame --quiet -b 64 --add-id3v2 tone.wav tagged.mp3
lame --quiet -t -b 64 tone.wav untagged.mp3
oggenc -Q tone.wav -o tone.ogg
ffmpeg -loglevel error -y -i tone.wav -c:a aac -f adts tone.aac
ffmpeg -loglevel error -y -i tone.wav -c:a aac tone.m4a
ffmpeg -loglevel error -y -i tone.wav -c:a aac -f 3gp tone.3gp
