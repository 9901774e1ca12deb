// The music formats by their first bytes, and MPEG-4 and 3GPP music by the
// box probe of the video device.
#include "media/media_probe.h"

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
