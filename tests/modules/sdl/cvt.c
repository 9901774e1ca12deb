/* SDL_BuildAudioCVT and SDL_ConvertAudio, plain SDL 1.2: each conversion of
 * the table prints one line starting "cvt " with what BuildAudioCVT said and
 * the converted bytes, and the test compares the lines with the same program
 * on Debian's SDL. */
#include <stdio.h>
#include <stdlib.h>

#include <SDL/SDL.h>

/* Runs a fixed table of audio conversions and prints each result as text. For every entry main has
   SDL plan the conversion, fills a fresh buffer with the same generated bytes, converts them in
   place and dumps them in hex. Nothing depends on time or a device, so two runs can be compared
   line by line. */
typedef struct Case {
  Uint16 fromFormat;
  Uint8 fromChannels;
  int fromRate;
  Uint16 toFormat;
  Uint8 toChannels;
  int toRate;
} Case;

/* The position of an entry is printed with its bytes, so reordering changes the output. The last
   two ask for no change at all. */
static const Case cases[] = {
    {AUDIO_U8, 1, 22050, AUDIO_S16LSB, 1, 22050},
    {AUDIO_S8, 1, 22050, AUDIO_S16LSB, 1, 22050},
    {AUDIO_S16LSB, 1, 22050, AUDIO_U8, 1, 22050},
    {AUDIO_S16LSB, 1, 22050, AUDIO_S8, 1, 22050},
    {AUDIO_S16LSB, 1, 22050, AUDIO_S16MSB, 1, 22050},
    {AUDIO_S16MSB, 1, 22050, AUDIO_U16LSB, 1, 22050},
    {AUDIO_U16LSB, 1, 22050, AUDIO_S16LSB, 1, 22050},
    {AUDIO_U16MSB, 1, 22050, AUDIO_U8, 1, 22050},
    {AUDIO_U8, 1, 22050, AUDIO_U16MSB, 1, 22050},
    {AUDIO_S16LSB, 1, 22050, AUDIO_S16LSB, 2, 22050},
    {AUDIO_S16LSB, 2, 22050, AUDIO_S16LSB, 1, 22050},
    {AUDIO_U8, 2, 22050, AUDIO_U8, 1, 22050},
    {AUDIO_S8, 2, 22050, AUDIO_S8, 1, 22050},
    {AUDIO_U16LSB, 2, 22050, AUDIO_U16LSB, 1, 22050},
    {AUDIO_S16MSB, 2, 22050, AUDIO_S16MSB, 1, 22050},
    {AUDIO_U8, 1, 22050, AUDIO_U8, 2, 22050},
    {AUDIO_S16LSB, 1, 22050, AUDIO_S16LSB, 1, 44100},
    {AUDIO_S16LSB, 2, 22050, AUDIO_S16LSB, 2, 44100},
    {AUDIO_U8, 1, 11025, AUDIO_S16LSB, 1, 44100},
    {AUDIO_S16LSB, 1, 44100, AUDIO_S16LSB, 1, 22050},
    {AUDIO_S16LSB, 2, 44100, AUDIO_S16LSB, 2, 22050},
    {AUDIO_U8, 1, 44100, AUDIO_U8, 1, 11025},
    {AUDIO_S16LSB, 1, 8000, AUDIO_S16LSB, 1, 44100},
    {AUDIO_S16LSB, 1, 48000, AUDIO_S16LSB, 1, 44100},
    {AUDIO_S16LSB, 1, 44100, AUDIO_S16LSB, 1, 48000},
    {AUDIO_U8, 1, 8000, AUDIO_S16LSB, 2, 22050},
    {AUDIO_S16LSB, 2, 48000, AUDIO_U8, 1, 11025},
    {AUDIO_S16LSB, 1, 22050, AUDIO_S16LSB, 1, 22060},
    {AUDIO_S16LSB, 1, 22050, AUDIO_S16LSB, 1, 22050},
    {AUDIO_U8, 2, 44100, AUDIO_U8, 2, 44100},
};

/* Bytes that cover both signs, both extremes and odd values. */
static Uint8 pattern(int i) {
  static const Uint8 edges[] = {0x00, 0xFF, 0x80, 0x7F, 0x01, 0xFE, 0x81, 0x7E};
  /* Past the edges the sum wraps to a byte: i = 8 gives 584 + 29 + 11 = 624, stored as 0x70. */
  return i < 8 ? edges[i] : (Uint8)(i * 73 + (i >> 3) * 29 + 11);
}

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  /* Whole frames in every source layout: 240 bytes are 60 stereo 16-bit frames or 240 mono 8-bit
     ones. */
  enum { INPUT = 240 };
  for (size_t n = 0; n < sizeof cases / sizeof cases[0]; n++) {
    const Case* c = &cases[n];
    SDL_AudioCVT cvt;
    int needed = SDL_BuildAudioCVT(&cvt, c->fromFormat, c->fromChannels, c->fromRate, c->toFormat, c->toChannels,
                                   c->toRate);
    printf("cvt %04x/%d/%d to %04x/%d/%d: built %d needed %d mult %d ratio %.6f", c->fromFormat, c->fromChannels,
           c->fromRate, c->toFormat, c->toChannels, c->toRate, needed, cvt.needed, cvt.len_mult, cvt.len_ratio);
    cvt.len = INPUT;
    /* SDL converts within this buffer, so it needs room for the largest intermediate size, len
       times len_mult, not just the input. */
    cvt.buf = malloc((size_t)INPUT * (size_t)(cvt.len_mult > 0 ? cvt.len_mult : 1));
    for (int i = 0; i < INPUT; i++) cvt.buf[i] = pattern(i);
    int converted = SDL_ConvertAudio(&cvt);
    /* Completes the line begun before the conversion; len_cvt is only set by SDL_ConvertAudio. */
    printf(" converted %d len_cvt %d\n", converted, cvt.len_cvt);
    /* Short lines: the host's console splits long ones. */
    for (int i = 0; i < cvt.len_cvt; i++) {
      if (i % 32 == 0) printf("cvt %d at %d:", (int)n, i);
      printf(" %02x", cvt.buf[i]);
      /* The second test ends a short last row: 240 bytes make seven rows of 32 and one of 16. */
      if (i % 32 == 31 || i == cvt.len_cvt - 1) printf("\n");
    }
    free(cvt.buf);
  }
  printf("cvt done\n");
  return 0;
}
