// Recognising music files: the formats by their first bytes, and MPEG-4 and
// 3GPP music by the boxes; and the checks a file passes before a decoder of
// SDL_mixer sees it.
#pragma once

#include <stdint.h>

#include <ruq/file.h>

constexpr uint32_t AUDIO_HEADER_SIZE = 32;

// The codec of a music file from its first `count` bytes (at most 32), with
// the box probe of `file` for what the bytes do not tell; 0 when unknown.
int32_t audioRecognise(const uint8_t* bytes, uint32_t count, ruqFile* file);

// A WAV file that SDL_mixer's loader can walk and play. The loader trusts
// every size and field it reads (a rate of 0, a chunk running past the end,
// a missing data chunk take it down or never let it finish), so the file is
// walked here the way the loader walks it: the fmt chunk first (PCM, 1 or 2
// channels, 8 or 16 bits, block align channels x bytes per sample, a rate
// SDL can convert to the output's), then chunks up to "data", each inside the
// file. A data chunk that claims more than the file holds is a cut-off file:
// it plays as far as it goes, by `dataSize` put at `dataSizeAt` for the loader.
struct WaveLayout {
  uint32_t dataSizeAt;  // offset of the data chunk's size field
  uint32_t dataSize;    // whole frames the file holds, up to what the chunk claims
  bool resized;         // dataSize differs from the chunk's own size field
};
// 1 when the WAV in `file` is playable at an output of `outputFrequency` Hz,
// with `layout` filled; 0 when it is not audio SDL_mixer can play.
int audioCheckWave(ruqFile* file, int32_t outputFrequency, WaveLayout* layout);

// 1 when an MPEG audio frame starts the file, or follows its ID3v2 tag (and
// any zero padding after the tag); 0 for a tag in front of anything else.
int audioCheckMp3(ruqFile* file);
