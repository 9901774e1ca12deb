// The music formats by their first bytes, and MPEG-4 and 3GPP music by the
// box probe of the video device.
#include "media/media_probe.h"

#include <stdlib.h>
#include <string.h>

#include <ruq/audio.h>

#include "media/probe.h"

int32_t audioRecognise(const uint8_t* bytes, uint32_t count, ruqFile* file) {
  auto starts = [&](const char* text, uint32_t at = 0) {
    uint32_t length = uint32_t(strlen(text));
    return count >= at + length && memcmp(bytes + at, text, length) == 0;
  };
  if (starts("ID3")) return RUQ_AUDIO_CODEC_MP3;
  if (count >= 2 && bytes[0] == 0xFF) {
    uint8_t b1 = bytes[1];
    if (b1 == 0xFA || b1 == 0xFB || b1 == 0xF2 || b1 == 0xF3) return RUQ_AUDIO_CODEC_MP3;
    if (count >= 3 && (b1 & 0xF6) == 0xF0 && (bytes[2] & 0xC0) != 0xC0 && (bytes[2] & 0x3C) != 0) {
      return RUQ_AUDIO_CODEC_AAC;
    }
  }
  if (starts("ADIF")) return RUQ_AUDIO_CODEC_AAC;
  if (starts("MThd")) return RUQ_AUDIO_CODEC_MIDI;
  if (starts("MMMD")) return RUQ_AUDIO_CODEC_SPF;
  if (starts("RIFF") && starts("WAVEfmt ", 8)) return RUQ_AUDIO_CODEC_PCM;
  if (starts("RIFF") && starts("QLCMfmt ", 8)) return RUQ_AUDIO_CODEC_QCP;
  if (starts("#!AMR\n")) return RUQ_AUDIO_CODEC_AMR;
  if (!file) return 0;
  // The probe's own verdict asks for a video track too; for music only the
  // audio track counts.
  MediaProbeResult probe;
  mediaProbe(file, &probe);
  if (probe.audio == MEDIA_AUDIO_AMR) return RUQ_AUDIO_CODEC_AMR;
  if (probe.audio == MEDIA_AUDIO_AAC_3GPP || probe.audio == MEDIA_AUDIO_AAC_MP4) return RUQ_AUDIO_CODEC_AAC;
  return 0;
}

namespace {

uint32_t littleEndian32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

uint16_t littleEndian16(const uint8_t* bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }

// Reads exactly `size` bytes at `offset`.
bool readAt(ruqFile* file, int64_t offset, void* buffer, uint32_t size) {
  if (offset < 0 || offset + size > INT32_MAX) return false;
  if (ruqFileSeek(file, int32_t(offset), RUQ_SEEK_SET) != 0) return false;
  return ruqFileRead(buffer, 1, size, file) == size;
}

// RIFF header (12 bytes), then chunks of a 4-byte tag and a 32-bit size.
// SDL_mixer steps from chunk to chunk by the size alone, with no pad byte
// after an odd size, and so does this walk, so both land on the same chunks.
constexpr int64_t kRiffHeader = 12;
constexpr int64_t kChunkHeader = 8;
constexpr uint32_t kFormatSize = 16;  // PCM's fmt fields: what the loader reads
constexpr uint16_t kPcm = 1;
// Real files carry a handful of chunks before the data (fact, LIST, bext,
// cue, JUNK); a file with more is not worth a walk of its every chunk.
constexpr int kMaxChunks = 64;
// SDL converts rates by halving or doubling, one filter per step, into a
// fixed table of ten with room for only a few steps once format and
// channels have theirs: rates more than 16 times apart (or 0) overrun it.
constexpr int64_t kMaxRateRatio = 16;
constexpr uint32_t kLowestRate = 1000;
constexpr uint32_t kHighestRate = 384000;

bool rateConvertible(uint32_t rate, int32_t outputFrequency) {
  if (rate < kLowestRate || rate > kHighestRate || outputFrequency <= 0) return false;
  int64_t high = rate > uint32_t(outputFrequency) ? rate : outputFrequency;
  int64_t low = rate > uint32_t(outputFrequency) ? outputFrequency : rate;
  return high <= low * kMaxRateRatio;
}

// MPEG audio frame header: 11 sync bits, a version other than the reserved
// one, a layer, a bit rate index other than 15 and a sampling rate index
// other than 3.
bool frameHeader(const uint8_t* bytes) {
  return bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0 && ((bytes[1] >> 3) & 3) != 1 && ((bytes[1] >> 1) & 3) != 0 &&
         (bytes[2] >> 4) != 15 && ((bytes[2] >> 2) & 3) != 3;
}

constexpr uint32_t kTagHeader = 10;
constexpr uint8_t kTagFooterFlag = 0x10;
// Taggers leave zero padding after a tag; more than this is not padding.
constexpr uint32_t kMaxPadding = 4096;
// Files carry a second tag in front of the audio now and then, never many.
constexpr int kMaxTags = 4;

}  // namespace

int audioCheckWave(ruqFile* file, int32_t outputFrequency, WaveLayout* layout) {
  int32_t fileSize = ruqFileGetSize(file);
  uint8_t head[kRiffHeader + kChunkHeader + kFormatSize];
  if (fileSize < 0 || !readAt(file, 0, head, sizeof head)) return 0;
  if (memcmp(head, "RIFF", 4) != 0 || memcmp(head + 8, "WAVEfmt ", 8) != 0) return 0;
  const uint32_t formatSize = littleEndian32(head + 16);
  const uint8_t* format = head + kRiffHeader + kChunkHeader;
  const uint16_t encoding = littleEndian16(format);
  const uint16_t channels = littleEndian16(format + 2);
  const uint32_t rate = littleEndian32(format + 4);
  const uint16_t blockAlign = littleEndian16(format + 12);
  const uint16_t bits = littleEndian16(format + 14);
  if (formatSize < kFormatSize || kRiffHeader + kChunkHeader + int64_t(formatSize) > fileSize) return 0;
  if (encoding != kPcm || channels < 1 || channels > 2 || (bits != 8 && bits != 16)) return 0;
  if (blockAlign != channels * (bits / 8) || !rateConvertible(rate, outputFrequency)) return 0;

  int64_t at = kRiffHeader + kChunkHeader + formatSize;
  for (int chunk = 0; chunk < kMaxChunks; chunk++) {
    uint8_t header[kChunkHeader];
    if (at + kChunkHeader > fileSize || !readAt(file, at, header, sizeof header)) return 0;
    const uint32_t size = littleEndian32(header + 4);
    const int64_t body = at + kChunkHeader;
    if (memcmp(header, "data", 4) == 0) {
      int64_t held = fileSize - body;
      int64_t frames = (held < int64_t(size) ? held : int64_t(size)) / blockAlign;
      layout->dataSizeAt = uint32_t(at + 4);
      layout->dataSize = uint32_t(frames * blockAlign);
      layout->resized = layout->dataSize != size;
      return 1;
    }
    if (body + int64_t(size) > fileSize) return 0;
    at = body + size;
  }
  return 0;
}

namespace {

// The tags and the first frame after them; `bytes` holds kMaxPadding + 4.
int findFrame(ruqFile* file, uint8_t* bytes) {
  int64_t at = 0;
  for (int tag = 0; tag <= kMaxTags; tag++) {
    uint8_t header[kTagHeader];
    if (!readAt(file, at, header, sizeof header)) return 0;
    if (memcmp(header, "ID3", 3) != 0) return tag > 0 ? 0 : frameHeader(header);
    // The tag's size: four 7-bit bytes (the top bit of each clear), not
    // counting the header or the footer.
    uint32_t size = 0;
    for (int i = 6; i < 10; i++) {
      if (header[i] & 0x80) return 0;
      size = size << 7 | header[i];
    }
    at += kTagHeader + size + (header[5] & kTagFooterFlag ? kTagHeader : 0);
    int64_t available = int64_t(ruqFileGetSize(file)) - at;
    if (available < 4) return 0;
    uint32_t wanted = uint32_t(available < int64_t(kMaxPadding + 4) ? available : kMaxPadding + 4);
    if (!readAt(file, at, bytes, wanted)) return 0;
    uint32_t skip = 0;
    while (skip + 4 <= wanted && bytes[skip] == 0) skip++;
    if (skip + 4 > wanted) return 0;
    if (frameHeader(bytes + skip)) return 1;
    if (memcmp(bytes + skip, "ID3", 3) != 0) return 0;
    at += skip;
  }
  return 0;
}

}  // namespace

int audioCheckMp3(ruqFile* file) {
  // Off the stack: with stacks not switched this runs on the application's small one.
  uint8_t* bytes = static_cast<uint8_t*>(malloc(kMaxPadding + 4));
  if (!bytes) return 0;
  int found = findFrame(file, bytes);
  free(bytes);
  return found;
}
