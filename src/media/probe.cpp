// The media probe. Flash and JPEG files are told by their first bytes; ISO
// base media files (MPEG-4, 3GPP) by their boxes: "ftyp" names the brand, and
// the first sample entry of each track's "stsd" (under moov/trak/mdia/minf/
// stbl) names the codec. Every box is checked against its parent before it is
// used, so a damaged file ends the walk instead of looping or reading outside.
// Box headers come out of a window of the file read in large pieces, and the
// walk visits a bounded number of boxes: a file of millions of tiny boxes
// costs a few reads, not a seek and a read each.
#include "media/probe.h"

#include <stdlib.h>
#include <string.h>

#include "core/error.h"

namespace {

// A box header: 32-bit big-endian size covering the whole box, then the type.
constexpr int64_t kBoxHeader = 8;
// "moov" > "trak" > "mdia" > "minf" > "stbl" > "stsd" is six deep; a file
// nesting containers far deeper is not a real file, and the walk's recursion
// must stay bounded whatever the file says.
constexpr int kMaxDepth = 16;
// Real files hold tens to a few thousand boxes (a fragmented file two per
// fragment); past this many the walk ends as if the file ended there, and
// what was found so far stands.
constexpr int32_t kMaxBoxes = 16384;
constexpr uint32_t kWindowSize = 65536;

bool typeIs(const uint8_t* type, const char* name) { return memcmp(type, name, 4) == 0; }

uint32_t bigEndian32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

struct Walk {
  ruqFile* file;
  MediaProbeResult* result;
  uint8_t* window;          // kWindowSize bytes of the file from windowStart
  int64_t windowStart = 0;
  uint32_t windowLength = 0;
  int32_t boxesLeft = kMaxBoxes;

  // Copies exactly `size` bytes at `offset` (at most a window's worth),
  // reading the file only when they are not in the window already.
  bool readAt(int64_t offset, void* buffer, uint32_t size) {
    if (offset < 0 || offset > INT32_MAX || size > kWindowSize) return false;
    if (offset < windowStart || offset + size > windowStart + windowLength) {
      windowLength = 0;
      if (ruqFileSeek(file, int32_t(offset), RUQ_SEEK_SET) != 0) return false;
      windowStart = offset;
      windowLength = ruqFileRead(window, 1, kWindowSize, file);
      if (offset + size > windowStart + windowLength) return false;
    }
    memcpy(buffer, window + (offset - windowStart), size);
    return true;
  }

  bool bothKnown() const { return result->video != MEDIA_NONE && result->audio != MEDIA_NONE; }

  // "ftyp": major brand, minor version and compatible brands, all 4-byte
  // words. A "3g" brand anywhere makes the file 3GPP even when it also lists
  // the ISO brands, as every 3GPP file does ("3gp4", "isom", "iso2").
  bool fileType(int64_t start, int64_t end) {
    for (int64_t at = start; at + 4 <= end; at += 4) {
      uint8_t word[4];
      if (!readAt(at, word, 4)) return false;
      if (word[0] == '3' && word[1] == 'g') {
        result->brand = MEDIA_BRAND_3GPP;
      } else if (result->brand != MEDIA_BRAND_3GPP &&
                 (typeIs(word, "mp42") || typeIs(word, "mp41") || typeIs(word, "isom") || typeIs(word, "iso2"))) {
        result->brand = MEDIA_BRAND_MP4;
      }
    }
    return result->brand != MEDIA_NONE;
  }

  // "stsd": version and flags (4 bytes), entry count (4), then the first
  // sample entry, which starts with its own size and format.
  bool sampleDescription(int64_t start, int64_t end) {
    int64_t entry = start + 8;
    if (entry + kBoxHeader > end) return false;
    uint8_t header[8];
    if (!readAt(entry, header, 8)) return false;
    int64_t entrySize = bigEndian32(header);
    if (entrySize < kBoxHeader || entry + entrySize > end) return false;
    const uint8_t* format = header + 4;
    bool mp4 = result->brand == MEDIA_BRAND_MP4;
    if (typeIs(format, "mp4v")) {
      result->video = MEDIA_VIDEO_MP4V;
    } else if (typeIs(format, "avc1")) {
      result->video = mp4 ? MEDIA_VIDEO_H264_MP4 : MEDIA_VIDEO_H264_3GPP;
    } else if (typeIs(format, "encv") || typeIs(format, "s263")) {
      result->video = MEDIA_VIDEO_H263;
    } else if (typeIs(format, "mp4a") || typeIs(format, "enca")) {
      result->audio = mp4 ? MEDIA_AUDIO_AAC_MP4 : MEDIA_AUDIO_AAC_3GPP;
    } else if (typeIs(format, "samr") || typeIs(format, "sawb")) {
      result->audio = MEDIA_AUDIO_AMR;
    }
    return true;
  }

  // The boxes from `start` to `end`. False when the file is damaged or has
  // no known brand; `inContainer` stops early once both results are known.
  bool boxes(int64_t start, int64_t end, int depth, bool inContainer) {
    if (depth > kMaxDepth) return false;
    int64_t at = start;
    while (at < end) {
      if (inContainer && bothKnown()) return true;
      if (boxesLeft-- <= 0) return true;
      uint8_t header[8];
      if (at + kBoxHeader > end || !readAt(at, header, 8)) return false;
      int64_t size = bigEndian32(header);
      if (size < kBoxHeader || at + size > end) return false;
      const uint8_t* type = header + 4;
      int64_t body = at + kBoxHeader;
      int64_t boxEnd = at + size;
      if (typeIs(type, "ftyp")) {
        if (!fileType(body, boxEnd)) return false;
      } else if (typeIs(type, "moov") || typeIs(type, "trak") || typeIs(type, "mdia") ||
                 typeIs(type, "minf") || typeIs(type, "stbl")) {
        if (!boxes(body, boxEnd, depth + 1, true)) return false;
      } else if (typeIs(type, "stsd")) {
        if (!sampleDescription(body, boxEnd)) return false;
      }
      at = boxEnd;
    }
    return true;
  }
};

bool startsJpeg(const uint8_t* head, uint8_t app, const char* name) {
  return head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF && head[3] == app && memcmp(head + 6, name, 4) == 0 &&
         head[10] == 0;
}

int probe(ruqFile* file, MediaProbeResult* result) {
  *result = {MEDIA_NONE, MEDIA_NONE, MEDIA_NONE};
  uint8_t head[12];
  if (ruqFileSeek(file, 0, RUQ_SEEK_SET) != 0 || ruqFileRead(head, 1, sizeof head, file) != sizeof head) return 0;
  if (memcmp(head, "CWS", 3) == 0 || memcmp(head, "FWS", 3) == 0) {
    *result = {MEDIA_FLASH, MEDIA_FLASH, MEDIA_FLASH};
    return 1;
  }
  if (startsJpeg(head, 0xE0, "JFIF") || startsJpeg(head, 0xE1, "Exif")) {
    *result = {MEDIA_JPEG, MEDIA_JPEG, MEDIA_JPEG};
    return 1;
  }
  int32_t size = ruqFileGetSize(file);
  if (size < 0) return 0;
  // Off the stack: with stacks not switched this runs on the application's small one.
  uint8_t* window = static_cast<uint8_t*>(malloc(kWindowSize));
  if (!window) return 0;
  Walk walk{file, result, window};
  bool walked = walk.boxes(0, size, 0, false);
  free(window);
  return walked && result->brand != MEDIA_NONE && result->video != MEDIA_NONE;
}

}  // namespace

int mediaProbe(ruqFile* file, MediaProbeResult* result) {
  errorSuspend();
  int found = probe(file, result);
  errorResume();
  return found;
}
