// Audio conversion in place: SDL_BuildAudioCVT lines up the filters that take
// one format to another and SDL_ConvertAudio runs them over the buffer, each
// filter handing the buffer on in the format it made. The steps and their
// rounding are SDL 1.2's, so that a program sizes its buffers with len_mult
// and gets the same samples: byte order, then sign, then sample size, then
// channels, then the rate in steps of two. A rate that is no power of two
// away is left as it is, as SDL 1.2 leaves it.
#include "sdl_internal.h"

static void next(SDL_AudioCVT* cvt, Uint16 format) {
  if (cvt->filters[++cvt->filter_index]) cvt->filters[cvt->filter_index](cvt, format);
}

static int bits(Uint16 format) { return format & 0xFF; }

static void swapBytes(SDL_AudioCVT* cvt, Uint16 format) {
  Uint8* p = cvt->buf;
  for (int i = 0; i + 1 < cvt->len_cvt; i += 2) {
    Uint8 t = p[i];
    p[i] = p[i + 1];
    p[i + 1] = t;
  }
  next(cvt, (Uint16)(format ^ 0x1000));
}

static void flipSign(SDL_AudioCVT* cvt, Uint16 format) {
  Uint8* p = cvt->buf;
  if (bits(format) == 8) {
    for (int i = 0; i < cvt->len_cvt; i++) p[i] ^= 0x80;
  } else {
    int high = format & 0x1000 ? 0 : 1;  // the byte that holds the sign
    for (int i = 0; i + 1 < cvt->len_cvt; i += 2) p[i + high] ^= 0x80;
  }
  next(cvt, (Uint16)(format ^ 0x8000));
}

// 8 to 16 bits: the sample becomes the high byte. Backwards, in place.
static void widen(SDL_AudioCVT* cvt, Uint16 format, int bigEndian) {
  Uint8* p = cvt->buf;
  for (int i = cvt->len_cvt - 1; i >= 0; i--) {
    Uint8 v = p[i];
    p[2 * i + (bigEndian ? 0 : 1)] = v;
    p[2 * i + (bigEndian ? 1 : 0)] = 0;
  }
  cvt->len_cvt *= 2;
  next(cvt, (Uint16)((format & ~0xFFu) | 16 | (bigEndian ? 0x1000 : 0)));
}
static void widenLSB(SDL_AudioCVT* cvt, Uint16 format) { widen(cvt, format, 0); }
static void widenMSB(SDL_AudioCVT* cvt, Uint16 format) { widen(cvt, format, 1); }

// 16 to 8 bits: the high byte.
static void narrow(SDL_AudioCVT* cvt, Uint16 format) {
  Uint8* p = cvt->buf;
  int high = format & 0x1000 ? 0 : 1;
  for (int i = 0; i < cvt->len_cvt / 2; i++) p[i] = p[2 * i + high];
  cvt->len_cvt /= 2;
  next(cvt, (Uint16)((format & ~0x10FFu) | 8));
}

static int readSample(const Uint8* p, Uint16 format) {
  switch (format) {
    case AUDIO_U8: return p[0];
    case AUDIO_S8: return (Sint8)p[0];
    case AUDIO_U16LSB: return p[0] | p[1] << 8;
    case AUDIO_U16MSB: return p[1] | p[0] << 8;
    case AUDIO_S16MSB: return (Sint16)(p[1] | p[0] << 8);
    default: return (Sint16)(p[0] | p[1] << 8);
  }
}

static void writeSample(Uint8* p, Uint16 format, int v) {
  switch (format) {
    case AUDIO_U8: case AUDIO_S8: p[0] = (Uint8)v; break;
    case AUDIO_U16MSB: case AUDIO_S16MSB: p[0] = (Uint8)(v >> 8); p[1] = (Uint8)v; break;
    default: p[0] = (Uint8)v; p[1] = (Uint8)(v >> 8); break;
  }
}

// Stereo to mono: the mean of left and right, rounded towards zero.
static void toMono(SDL_AudioCVT* cvt, Uint16 format) {
  int size = bits(format) / 8, frames = cvt->len_cvt / (2 * size);
  for (int i = 0; i < frames; i++) {
    const Uint8* in = cvt->buf + 2 * i * size;
    writeSample(cvt->buf + i * size, format, (readSample(in, format) + readSample(in + size, format)) / 2);
  }
  cvt->len_cvt = frames * size;
  next(cvt, format);
}

// Mono to stereo: each sample twice. Backwards, in place.
static void toStereo(SDL_AudioCVT* cvt, Uint16 format) {
  int size = bits(format) / 8, samples = cvt->len_cvt / size;
  for (int i = samples - 1; i >= 0; i--) {
    for (int b = 0; b < size; b++) {
      Uint8 v = cvt->buf[i * size + b];
      cvt->buf[2 * i * size + b] = v;
      cvt->buf[(2 * i + 1) * size + b] = v;
    }
  }
  cvt->len_cvt = samples * 2 * size;
  next(cvt, format);
}

// Twice the rate: each frame twice. `frame` bytes per frame.
static void doubleRate(SDL_AudioCVT* cvt, Uint16 format, int frame) {
  int frames = cvt->len_cvt / frame;
  for (int i = frames - 1; i >= 0; i--) {
    for (int b = 0; b < frame; b++) {
      Uint8 v = cvt->buf[i * frame + b];
      cvt->buf[2 * i * frame + b] = v;
      cvt->buf[(2 * i + 1) * frame + b] = v;
    }
  }
  cvt->len_cvt = frames * 2 * frame;
  next(cvt, format);
}

// Half the rate: every other frame, from the first.
static void halveRate(SDL_AudioCVT* cvt, Uint16 format, int frame) {
  int frames = cvt->len_cvt / frame / 2;
  for (int i = 0; i < frames; i++) {
    for (int b = 0; b < frame; b++) cvt->buf[i * frame + b] = cvt->buf[2 * i * frame + b];
  }
  cvt->len_cvt = frames * frame;
  next(cvt, format);
}

static void doubleMono(SDL_AudioCVT* cvt, Uint16 format) { doubleRate(cvt, format, bits(format) / 8); }
static void doubleStereo(SDL_AudioCVT* cvt, Uint16 format) { doubleRate(cvt, format, bits(format) / 4); }
static void halveMono(SDL_AudioCVT* cvt, Uint16 format) { halveRate(cvt, format, bits(format) / 8); }
static void halveStereo(SDL_AudioCVT* cvt, Uint16 format) { halveRate(cvt, format, bits(format) / 4); }

static int knownFormat(Uint16 format) {
  return format == AUDIO_U8 || format == AUDIO_S8 || format == AUDIO_U16LSB || format == AUDIO_S16LSB ||
         format == AUDIO_U16MSB || format == AUDIO_S16MSB;
}

int SDL_BuildAudioCVT(SDL_AudioCVT* cvt, Uint16 src_format, Uint8 src_channels, int src_rate, Uint16 dst_format,
                      Uint8 dst_channels, int dst_rate) {
  if (!cvt) {
    SDL_SetError("SDL_BuildAudioCVT: no SDL_AudioCVT to fill");
    return -1;
  }
  memset(cvt, 0, sizeof *cvt);
  if (!knownFormat(src_format) || !knownFormat(dst_format)) {
    SDL_SetError("SDL_BuildAudioCVT: format 0x%x to 0x%x: only AUDIO_U8, AUDIO_S8 and the 16-bit formats convert",
                 src_format, dst_format);
    return -1;
  }
  if (src_channels < 1 || src_channels > 2 || dst_channels < 1 || dst_channels > 2) {
    SDL_SetError("SDL_BuildAudioCVT: %d to %d channels: only mono and stereo convert", src_channels, dst_channels);
    return -1;
  }
  if (src_rate <= 0 || dst_rate <= 0) {
    SDL_SetError("SDL_BuildAudioCVT: %d Hz to %d Hz: rates must be positive", src_rate, dst_rate);
    return -1;
  }
  cvt->src_format = src_format;
  cvt->dst_format = dst_format;
  cvt->len_mult = 1;
  cvt->len_ratio = 1.0;
  int n = 0;
  if (((src_format ^ dst_format) & 0x1000) && bits(src_format) == 16) cvt->filters[n++] = swapBytes;
  if ((src_format ^ dst_format) & 0x8000) cvt->filters[n++] = flipSign;
  if (bits(src_format) == 8 && bits(dst_format) == 16) {
    cvt->filters[n++] = dst_format & 0x1000 ? widenMSB : widenLSB;
    cvt->len_mult *= 2;
    cvt->len_ratio *= 2;
  } else if (bits(src_format) == 16 && bits(dst_format) == 8) {
    cvt->filters[n++] = narrow;
    cvt->len_ratio /= 2;
  }
  if (src_channels == 2 && dst_channels == 1) {
    cvt->filters[n++] = toMono;
    cvt->len_ratio /= 2;
  } else if (src_channels == 1 && dst_channels == 2) {
    cvt->filters[n++] = toStereo;
    cvt->len_mult *= 2;
    cvt->len_ratio *= 2;
  }
  // Rates within 100 Hz count as the same; otherwise halve or double while
  // the result does not pass the rate wanted.
  if (src_rate / 100 != dst_rate / 100) {
    int up = dst_rate > src_rate;
    Uint32 lo = (Uint32)(up ? src_rate : dst_rate), hi = (Uint32)(up ? dst_rate : src_rate);
    while (lo * 2 / 100 <= hi / 100 && n < 9) {
      if (up) {
        cvt->filters[n++] = dst_channels == 2 ? doubleStereo : doubleMono;
        cvt->len_mult *= 2;
        cvt->len_ratio *= 2;
      } else {
        cvt->filters[n++] = dst_channels == 2 ? halveStereo : halveMono;
        cvt->len_ratio /= 2;
      }
      lo *= 2;
    }
  }
  cvt->filters[n] = NULL;
  cvt->needed = n > 0;
  return cvt->needed;
}

int SDL_ConvertAudio(SDL_AudioCVT* cvt) {
  if (!cvt || !cvt->buf) {
    SDL_SetError("SDL_ConvertAudio: no buffer to convert (set cvt->buf and cvt->len, len * len_mult bytes large)");
    return -1;
  }
  cvt->len_cvt = cvt->len;
  if (!cvt->filters[0]) return 0;
  cvt->filter_index = 0;
  cvt->filters[0](cvt, cvt->src_format);
  return 0;
}
