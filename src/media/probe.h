// Recognising media files by their first bytes and, for MPEG-4 and 3GPP
// files, by the sample entries in their boxes.
#pragma once

#include <stdint.h>

#include <ruq/file.h>

// Values of the three results. One table serves brand, video and audio; a
// value names what was found in that column (0: nothing).
enum MediaKind : int32_t {
  MEDIA_NONE = 0,
  MEDIA_BRAND_MP4 = 1,     // "mp41", "mp42", "isom", "iso2"
  MEDIA_BRAND_3GPP = 2,    // a brand starting "3g"
  MEDIA_JPEG = 3,          // brand, video and audio of a JPEG still
  MEDIA_VIDEO_H263 = 4,    // "s263", or "encv" (encrypted video)
  MEDIA_VIDEO_H264_3GPP = 5,
  MEDIA_AUDIO_AMR = 6,     // "samr", "sawb"
  MEDIA_AUDIO_AAC_3GPP = 7,
  MEDIA_VIDEO_MP4V = 8,
  MEDIA_VIDEO_H264_MP4 = 9,
  MEDIA_AUDIO_AAC_MP4 = 10,
  MEDIA_FLASH = 11,        // brand, video and audio of a Flash file
};

struct MediaProbeResult {
  int32_t brand;
  int32_t video;
  int32_t audio;
};

// Reads `file` from its start (it is left at an undefined position) and
// fills `result`. 1 when a brand and a video result were found, 0 when the
// file is too short, not recognised, or its boxes are damaged: a box shorter
// than its own header, one that runs past its parent or the end of the file,
// or boxes nested deeper than any real file nests them. The file calls are
// made with error reporting suspended.
int mediaProbe(ruqFile* file, MediaProbeResult* result);
