// Recognising media files: the music formats by their first bytes, and
// MPEG-4 and 3GPP files by their boxes.
#pragma once

#include <stdint.h>

#include <ruq/file.h>

constexpr uint32_t AUDIO_HEADER_SIZE = 32;

// Results of mediaProbe.
struct MediaProbe {
  int32_t brand;
  int32_t video;
  int32_t audio;
};

// Reads `file` from its start: Flash and JPEG starts, else the boxes of an
// MPEG-4 or 3GPP file. 1 when a brand and a video result were found (the
// fields hold what was found either way), 0 otherwise.
int mediaProbe(ruqFile* file, MediaProbe* result);

// The codec of a music file from its first `count` bytes (at most 32), with
// the box probe of `file` for what the bytes do not tell; 0 when unknown.
int32_t audioRecognise(const uint8_t* bytes, uint32_t count, ruqFile* file);

// The mark that a play request is being handled, shared by the music and
// video players.
extern uint8_t mediaPlayRequestActive;
