// Recognising music files: the formats by their first bytes, and MPEG-4 and
// 3GPP music by the boxes.
#pragma once

#include <stdint.h>

#include <ruq/file.h>

constexpr uint32_t AUDIO_HEADER_SIZE = 32;

// The codec of a music file from its first `count` bytes (at most 32), with
// the box probe of `file` for what the bytes do not tell; 0 when unknown.
int32_t audioRecognise(const uint8_t* bytes, uint32_t count, ruqFile* file);
