// WAV sounds into mixer samples: PCM (or extensible PCM) with 8 or 16 bits,
// one or two channels. The mixer plays signed 16-bit mono, so 8-bit data is
// moved up and stereo is mixed down as the files are read.
#include <stdlib.h>
#include <string.h>

#include <ruq/sound.h>

#include "asset.h"

// Turns a WAV file, in memory or on disk, into a heap buffer of signed 16-bit mono samples and
// hands it to a mixer channel. ruqWaveLoad reads the file and passes its bytes to ruqWaveDecode,
// which walks the chunks, checks the format fields and only then allocates. The wave owns that
// buffer until ruqWaveFree. Loading clears the struct without freeing anything, so a wave that
// still holds samples has to go through ruqWaveFree first.
int32_t ruqWaveDecode(const void* data, int32_t length, const char* name, ruqWave* wave) {
  if (!wave) return assetFail(name, "no ruqWave to fill was given");
  memset(wave, 0, sizeof *wave);
  const uint8_t* bytes = (const uint8_t*)data;
  if (!bytes || length < 12 || memcmp(bytes, "RIFF", 4) != 0 || memcmp(bytes + 8, "WAVE", 4) != 0)
    return assetFail(name, "is not a WAV file (no RIFF WAVE header): the file is damaged or of another kind");
  const uint8_t* format = 0;
  const uint8_t* samples = 0;
  uint32_t formatLength = 0, sampleBytes = 0;
  // Chunks follow one another, each padded to an even length.
  for (uint64_t at = 12; at + 8 <= (uint64_t)length && !samples;) {
    uint32_t chunkLength = assetLittle32(bytes + at + 4);
    const uint8_t* body = bytes + at + 8;
    // The loop condition leaves at least 8 bytes here, so this cannot wrap below zero.
    uint64_t left = (uint64_t)length - at - 8;
    if (memcmp(bytes + at, "fmt ", 4) == 0) {
      if (chunkLength > left) return assetFail(name, "the WAV's fmt chunk is cut short: the file is damaged");
      format = body;
      formatLength = chunkLength;
    } else if (memcmp(bytes + at, "data", 4) == 0) {
      if (chunkLength > left)
        return assetFail(name, "the WAV's data chunk says %lu bytes but %lu follow: the file is cut short; copy it "
                         "again", (unsigned long)chunkLength, (unsigned long)left);
      // Setting samples ends the loop, so a fmt chunk that comes after the data is not seen.
      samples = body;
      sampleBytes = chunkLength;
    }
    // The sum is 64-bit, so a huge chunk length moves past the end instead of wrapping back. A
    // chunk of 5 bytes advances 8 + 5 + 1 = 14.
    at += 8 + (uint64_t)chunkLength + (chunkLength & 1);
  }
  if (!format || formatLength < 16)
    return assetFail(name, "the WAV has no (or a damaged) fmt chunk before its data: the file is damaged");
  if (!samples) return assetFail(name, "the WAV has no data chunk: the file is cut short or damaged");
  uint32_t tag = assetLittle16(format), channels = assetLittle16(format + 2);
  uint32_t frequency = assetLittle32(format + 4), blockAlign = assetLittle16(format + 12);
  uint32_t bits = assetLittle16(format + 14);
  // WAVE_FORMAT_EXTENSIBLE: the real format is the first two bytes of the
  // sub-format GUID.
  if (tag == 0xFFFE && formatLength >= 40) tag = assetLittle16(format + 24);
  if (tag != 1)
    return assetFail(name, "WAV format %lu is not PCM (compressed or floating-point sound): save it as 8- or 16-bit "
                     "PCM", (unsigned long)tag);
  if ((bits != 8 && bits != 16) || (channels != 1 && channels != 2))
    return assetFail(name, "a WAV of %lu bits and %lu channels is not one this loader reads: save it as 8- or "
                     "16-bit PCM, mono or stereo", (unsigned long)bits, (unsigned long)channels);
  // This also keeps zero out of the division below: the accepted formats give 1, 2 or 4.
  if (blockAlign != channels * bits / 8)
    return assetFail(name, "the WAV's block size %lu does not fit %lu channels of %lu bits: the file is damaged",
                     (unsigned long)blockAlign, (unsigned long)channels, (unsigned long)bits);
  if (frequency == 0 || frequency > RUQ_SOUND_MAX_FREQUENCY)
    return assetFail(name, "the WAV's frequency of %lu Hz is damaged or above the mixer's %d Hz",
                     (unsigned long)frequency, RUQ_SOUND_MAX_FREQUENCY);
  // An incomplete last frame is dropped: 10 bytes at 4 a frame make 2 samples.
  uint32_t count = sampleBytes / blockAlign;
  // An empty data chunk still gets 2 bytes, so a null pointer here can only mean that the
  // allocation failed.
  wave->samples = (int16_t*)malloc(count ? (size_t)count * 2 : 2);
  if (!wave->samples)
    return assetFail(name, "%lu samples do not fit in the heap; raise [RUQ] MemSize", (unsigned long)count);
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t* frame = samples + (size_t)i * blockAlign;
    int32_t left, right;
    if (bits == 8) {
      // 8-bit data is unsigned with silence at 128: 0 becomes -32768, 128 becomes 0 and 255
      // becomes 32512.
      left = ((int32_t)frame[0] - 128) * 256;
      right = channels == 2 ? ((int32_t)frame[1] - 128) * 256 : left;
    } else {
      left = (int16_t)assetLittle16(frame);
      // Mono uses its one value twice, so the mean below gives it back unchanged.
      right = channels == 2 ? (int16_t)assetLittle16(frame + 2) : left;
    }
    // Floor of the mean: an arithmetic shift of the sum.
    wave->samples[i] = (int16_t)((left + right) >> 1);
  }
  wave->count = (int32_t)count;
  wave->frequency = (int32_t)frequency;
  wave->fileChannels = (int32_t)channels;
  wave->fileBits = (int32_t)bits;
  return 0;
}

int32_t ruqWaveLoad(const char* path, ruqWave* wave) {
  // Cleared here as well, because a missing path or a failed read returns before ruqWaveDecode
  // could do it.
  if (wave) memset(wave, 0, sizeof *wave);
  if (!path) return assetFail(0, "no file name was given");
  uint8_t* data;
  int32_t length;
  if (assetReadFile(path, &data, &length)) return 1;
  int32_t result = ruqWaveDecode(data, length, path, wave);
  // The decoder wrote its samples to a buffer of their own, so the file's bytes can go whatever
  // the result.
  free(data);
  return result;
}

void ruqWaveFree(ruqWave* wave) {
  if (!wave) return;
  free(wave->samples);
  // With the pointer cleared, a second ruqWaveFree does no harm.
  memset(wave, 0, sizeof *wave);
}

int32_t ruqWavePlay(int32_t channel, const ruqWave* wave, int32_t repeatCount) {
  // A WAV with an empty data chunk decodes without error but has count 0, and is refused here.
  if (!wave || !wave->samples || wave->count <= 0) return assetFail(0, "ruqWavePlay was given no loaded sound");
  // The frequency first: the channel starts at the frequency it has when
  // the play command is taken.
  if (ruqSoundChannelSetInt(channel, RUQ_SOUND_CHANNEL_PROP_FREQUENCY, wave->frequency) != 0)
    return assetFail(0, "mixer channel %ld does not take the frequency %ld Hz", (long)channel, (long)wave->frequency);
  if (ruqSoundChannelPlay(channel, wave->samples, wave->count, repeatCount, 0) != 0)
    return assetFail(0, "mixer channel %ld does not play the sound (ruqSoundGetError says why)", (long)channel);
  return 0;
}
