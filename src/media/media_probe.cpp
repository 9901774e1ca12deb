#include "media/media_probe.h"

#include <string.h>

#include <ruq/audio.h>

uint8_t mediaPlayRequestActive = 0;

namespace {

// Boxes nest only a few levels in real files; a file that nests deeper is
// not followed further, so a crafted one cannot exhaust the stack.
constexpr int kMaxBoxDepth = 16;

uint32_t bigEndian32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

bool readExactly(ruqFile* file, void* buffer, uint32_t count) {
  return ruqFileRead(buffer, 1, count, file) == count;
}

bool isType(const uint8_t* type, const char* name) { return memcmp(type, name, 4) == 0; }

// 0 to go on, 1 when the probe is over (both results known), -1 on failure.
int readBoxes(ruqFile* file, int64_t end, MediaProbe* result, int depth) {
  int64_t position = ruqFileTell(file);
  while (position + 8 <= end) {
    uint8_t header[8];
    if (!readExactly(file, header, 8)) return 0;
    int64_t size = bigEndian32(header);
    if (size == 0) size = end - position;  // the box runs to the end
    if (size < 8) return 0;
    int64_t boxEnd = position + size < end ? position + size : end;
    const uint8_t* type = header + 4;
    if (isType(type, "ftyp")) {
      bool known = false;
      uint8_t word[4];
      for (int64_t at = position + 8; at + 4 <= boxEnd && readExactly(file, word, 4); at += 4) {
        if (word[0] == '3' && word[1] == 'g') {
          result->brand = 2;
          known = true;
        } else if (isType(word, "mp42") || isType(word, "mp41") || isType(word, "isom") ||
                   isType(word, "iso2")) {
          result->brand = 1;
          known = true;
        }
      }
      if (!known) return -1;
    } else if (isType(type, "moov") || isType(type, "trak") || isType(type, "mdia") ||
               isType(type, "minf") || isType(type, "stbl")) {
      if (depth < kMaxBoxDepth) {
        int inner = readBoxes(file, boxEnd, result, depth + 1);
        if (inner != 0) return inner;
        if (result->video && result->audio) return 1;
      }
    } else if (isType(type, "stsd")) {
      uint8_t entry[16];  // version and flags, entry count, the first entry's size and format
      if (boxEnd - position >= 8 + 16 && readExactly(file, entry, 16)) {
        const uint8_t* format = entry + 12;
        if (isType(format, "mp4v")) result->video = 8;
        else if (isType(format, "avc1")) result->video = result->brand == 1 ? 9 : 5;
        else if (isType(format, "encv") || isType(format, "s263")) result->video = 4;
        else if (isType(format, "mp4a") || isType(format, "enca")) result->audio = result->brand == 1 ? 10 : 7;
        else if (isType(format, "samr") || isType(format, "sawb")) result->audio = 6;
      }
    }
    if (boxEnd > INT32_MAX || ruqFileSeek(file, int32_t(boxEnd), RUQ_SEEK_SET) != 0) return 0;
    position = boxEnd;
  }
  return 0;
}

}  // namespace

int mediaProbe(ruqFile* file, MediaProbe* result) {
  *result = MediaProbe{0, 0, 0};
  uint8_t start[12];
  if (ruqFileSeek(file, 0, RUQ_SEEK_SET) != 0 || !readExactly(file, start, sizeof start)) return 0;
  if ((start[0] == 'C' || start[0] == 'F') && start[1] == 'W' && start[2] == 'S') {
    *result = MediaProbe{11, 11, 11};
    return 1;
  }
  bool jfif = start[3] == 0xE0 && memcmp(start + 6, "JFIF", 5) == 0;
  bool exif = start[3] == 0xE1 && memcmp(start + 6, "Exif", 5) == 0;
  if (start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF && (jfif || exif)) {
    *result = MediaProbe{3, 3, 3};
    return 1;
  }
  int64_t size = ruqFileGetSize(file);
  if (size < 0 || ruqFileSeek(file, 0, RUQ_SEEK_SET) != 0) return 0;
  if (readBoxes(file, size, result, 0) < 0) return 0;
  return result->brand != 0 && result->video != 0;
}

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
  MediaProbe probe;
  mediaProbe(file, &probe);
  if (probe.audio == 6) return RUQ_AUDIO_CODEC_AMR;
  if (probe.audio == 7 || probe.audio == 10) return RUQ_AUDIO_CODEC_AAC;
  return 0;
}
