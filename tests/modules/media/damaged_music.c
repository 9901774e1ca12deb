// Damaged and misnamed music files through ruqAudioPlay. Each file either is
// refused as not audio (error 1000) or plays to its end, which callback 2
// reports; none may hang the host in the loader, fault it on the audio
// thread or play forever. MISNAMED: the files whose names lie about their
// content, judged by the content (the check script reads the output).
#include <ruq/ruq.h>

#include "ruqtest.h"

enum { REFUSED, PLAYS, EITHER };

static volatile int32_t stopped;

static int32_t musicStopped(void* data, void* userData) {
  (void)data;
  (void)userData;
  stopped++;
  return 0;
}

// Plays `name` once and checks the outcome; a file that plays is waited for
// until callback 2 says it ended by itself.
static void play(const char* name, int expected) {
  int32_t before = stopped;
  int32_t result = ruqAudioPlay(name, 1);
  int32_t error = ruqAudioGetError();
  if (expected == REFUSED || (expected == EITHER && result != 0)) {
    if (!RUQ_CHECK_EQ(result, 1) || !RUQ_CHECK_EQ(error, ERR_AUDIO_FORMAT)) ruqDebugTraceLine(name);
    return;
  }
  if (!RUQ_CHECK_EQ(result, 0)) {
    ruqDebugTraceLine(name);
    return;
  }
  while (stopped == before) ruqDeviceYield(1);
  RUQ_CHECK_EQ(stopped, before + 1);
  RUQ_CHECK_EQ(ruqAudioIsPlaying(), 0);
}

#ifdef MISNAMED
static void files(void) {
  play("music/wave_named.mp3", PLAYS);
  play("music/tagged_ogg.ogg", REFUSED);
  play("music/mpeg_named.wav", PLAYS);
}
#else
static void files(void) {
  static const struct {
    const char* name;
    int expected;
  } cases[] = {
      {"music/good.wav", PLAYS},           {"music/channels0.wav", REFUSED},
      {"music/channels3.wav", REFUSED},    {"music/rate0.wav", REFUSED},
      {"music/rate_huge.wav", REFUSED},    {"music/bits24.wav", REFUSED},
      {"music/rate_192000_stereo_8bit.wav", PLAYS}, {"music/rate_4000.wav", PLAYS},
      {"music/rate_2000.wav", REFUSED},    {"music/rate_768000.wav", REFUSED},
      {"music/block_align.wav", REFUSED},  {"music/not_pcm.wav", REFUSED},
      {"music/fmt_short.wav", REFUSED},    {"music/fmt_past_end.wav", REFUSED},
      {"music/no_data.wav", REFUSED},      {"music/chunk_past_end.wav", REFUSED},
      {"music/data_fffffff0.wav", PLAYS},  {"music/truncated.wav", PLAYS},
      {"music/empty_data.wav", PLAYS},     {"music/odd_chunk.wav", PLAYS},
      {"music/good.wav", PLAYS},
  };
  for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; i++) play(cases[i].name, cases[i].expected);
  // Bit flips through the header: refused or played to the end, nothing else.
  static const int bits[] = {0, 3, 7};
  for (int offset = 12; offset < 44; offset++) {
    for (int b = 0; b < 3; b++) {
      char name[32] = "music/flip_00_0.wav";
      name[11] = (char)('0' + offset / 10);
      name[12] = (char)('0' + offset % 10);
      name[14] = (char)('0' + bits[b]);
      play(name, EITHER);
    }
  }
}
#endif

int main(void) {
  RUQ_CHECK_EQ(ruqAudioRegister(RUQ_AUDIO_CB_STOPPED, musicStopped, 0), 0);
  files();
  return ruqTestExit();
}
