// The music player on real files made by real tools, through SDL_mixer on
// SDL's disk audio driver.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <SDL.h>

#include <ruq/audio.h>
#include <ruq/sound.h>

#include "core/callbacks.h"
#include "core/device.h"
#include "core/error.h"
#include "core/state.h"
#include "fs/fs.h"
#include "media/media_probe.h"
#include "media/probe.h"
#include "media/volume.h"
#include "media_fixture.h"

namespace {

std::string musicPath(const char* name) { return std::string(ZV_MUSIC_DATA) + "/" + name; }
std::string rawPath(const char* name) { return "raw://" + musicPath(name); }

// A file that cannot be opened is recorded as a non-fatal failure and gives an empty vector, so a
// caller that indexes into the result has to check its size first.
std::vector<uint8_t> readBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) {
    ADD_FAILURE() << "missing " << path;
    return bytes;
  }
  // An int, because EOF has to stay distinct from every byte value: with a narrower type the loop
  // would stop at a 0xFF byte or never stop at all.
  int c;
  while ((c = fgetc(file)) != EOF) bytes.push_back(uint8_t(c));
  fclose(file);
  return bytes;
}

// The codec the device finds in a file, as ruqAudioPlay finds it.
int32_t recogniseFile(const char* name) {
  ruqFile* file = fileOpen(musicPath(name).c_str(), "rb", 1);
  if (!file) {
    ADD_FAILURE() << "cannot open " << name;
    // Not 0, because 0 is the answer for a format that is not recognised, which the tone.ogg case
    // expects.
    return -1;
  }
  uint8_t header[AUDIO_HEADER_SIZE];
  // Items of one byte make the count a number of bytes, so a file shorter than the header buffer
  // is judged only by what was read. The file stays open until audioRecognise returns, since some
  // formats need more of it than the header.
  uint32_t count = ruqFileRead(header, 1, sizeof header, file);
  int32_t codec = audioRecognise(header, count, file);
  ruqFileClose(file);
  return codec;
}

// Adds the running-application flag to the disk audio fixture. The flag is set after the base is
// set up and cleared before the base is torn down, so it does not carry over into other tests.
class Music : public DiskAudio {
 protected:
  void SetUp() override {
    DiskAudio::SetUp();
    core.appRunning = 1;  // the finished handler queues for a running application
  }
  void TearDown() override {
    core.appRunning = 0;
    DiskAudio::TearDown();
  }
  // Kept out of SetUp so that a test can call setSetting first; the tests that change settings do
  // so before this call.
  void startMusic() { start(SW_AUDIO); }
};

// Outlives a single test, so each test that checks it sets it to 0 first.
int32_t stopCalls = 0;
// Shows by its timing how the callback came: a count that rises before callbackProcessQueue was a
// direct call, one that rises only during it was queued.
int32_t countStopped(void* data, void*) {
  EXPECT_EQ(data, nullptr);
  ++stopCalls;
  return 0;
}

TEST_F(Music, FormatsFromTheirFirstBytes) {
  startMusic();
  struct {
    const char* file;
    int32_t codec;
  } files[] = {
      {"tone.wav", RUQ_AUDIO_CODEC_PCM}, {"tagged.mp3", RUQ_AUDIO_CODEC_MP3},
      {"untagged.mp3", RUQ_AUDIO_CODEC_MP3}, {"tone.aac", RUQ_AUDIO_CODEC_AAC},
      {"tone.m4a", RUQ_AUDIO_CODEC_AAC}, {"tone.3gp", RUQ_AUDIO_CODEC_AAC},
      {"tone.ogg", 0},
  };
  for (const auto& test : files) EXPECT_EQ(recogniseFile(test.file), test.codec) << test.file;

  // In the MPEG sync, the two layer bits of the second byte separate the formats: 0xFA and 0xF3
  // have them set to 01, which is MP3, while 0xF9 and 0xF1 have 00, which is AAC in ADTS frames.
  // The third byte 0x50 is 01 0100 00: a valid profile and a sampling rate index of 4. The RIFF
  // size bytes 1, 2, 3, 4 are arbitrary and do not matter, but "fmt " must follow the form type
  // directly, so a leading LIST chunk gives 0.
  struct {
    std::vector<uint8_t> bytes;
    int32_t codec;
  } starts[] = {
      {{'I', 'D', '3', 3}, RUQ_AUDIO_CODEC_MP3},
      {{0xFF, 0xFA, 0x90}, RUQ_AUDIO_CODEC_MP3},
      {{0xFF, 0xF3, 0x90}, RUQ_AUDIO_CODEC_MP3},
      {{0xFF, 0xF9, 0x50, 0x80}, RUQ_AUDIO_CODEC_AAC},
      {{0xFF, 0xF1, 0xC4, 0x80}, 0},  // both top bits of the third byte set
      {{0xFF, 0xF1, 0x40, 0x80}, 0},  // no sampling rate bits
      {{'A', 'D', 'I', 'F'}, RUQ_AUDIO_CODEC_AAC},
      {{'M', 'T', 'h', 'd', 0, 0, 0, 6}, RUQ_AUDIO_CODEC_MIDI},
      {{'M', 'M', 'M', 'D'}, RUQ_AUDIO_CODEC_SPF},
      {{'R', 'I', 'F', 'F', 1, 2, 3, 4, 'Q', 'L', 'C', 'M', 'f', 'm', 't', ' '}, RUQ_AUDIO_CODEC_QCP},
      {{'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}, RUQ_AUDIO_CODEC_PCM},
      {{'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'A', 'V', 'E', 'L', 'I', 'S', 'T'}, 0},
      {{'#', '!', 'A', 'M', 'R', '\n'}, RUQ_AUDIO_CODEC_AMR},
      {{'#', '!', 'A', 'M', 'R', '-', 'W', 'B', '\n'}, 0},
  };
  // The file is null here, so the bytes alone must decide, and the exact length is passed, which
  // is only three for two of the MP3 starts.
  for (const auto& test : starts) {
    EXPECT_EQ(audioRecognise(test.bytes.data(), uint32_t(test.bytes.size()), nullptr), test.codec)
        << "starting with " << int(test.bytes[0]) << " " << int(test.bytes[1]);
  }
}

// 3GPP boxes by hand: an AMR track in a 3GPP file, read through a memory file.
TEST_F(Music, ProbeFindsTheTracksInTheBoxes) {
  startMusic();
  // Builds one box: a big-endian size that counts its own 8 header bytes, the four-letter type,
  // then the body. The "free" box with 3 bytes of body gets size 11, written 00 00 00 0B.
  auto box = [](const char* type, std::vector<uint8_t> body) {
    uint32_t size = uint32_t(body.size() + 8);
    std::vector<uint8_t> out = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(type[i]));
    out.insert(out.end(), body.begin(), body.end());
    return out;
  };
  auto join = [](std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  // The first 8 bytes of the body are version and flags (0) and the entry count (1). One entry
  // with 8 zero bytes follows, so the entry is 16 bytes and the whole stsd box 32.
  auto sampleEntry = [&](const char* format) {
    return box("stsd", join({{0, 0, 0, 0, 0, 0, 0, 1}, box(format, std::vector<uint8_t>(8, 0))}));
  };
  // The five nested boxes come to 64 bytes: 32 for stsd and 8 more for each of stbl, minf, mdia
  // and trak. No handler box is written, so the format name is all that tells video from audio.
  auto track = [&](const char* format) {
    return box("trak", box("mdia", box("minf", box("stbl", sampleEntry(format)))));
  };
  // The result numbers depend on the brand as well as the format: mp4a gives 7 under 3gp5 but 10
  // under mp42, and avc1 gives 5 and 9. The first case has audio only, so the probe returns 0
  // although the track is found and the codec is still AMR. An unaccepted brand leaves everything
  // at 0.
  struct {
    const char* brand;
    const char* videoFormat;
    const char* audioFormat;
    int32_t brandResult, video, audio, success, codec;
  } cases[] = {
      {"3gp5", nullptr, "samr", 2, 0, 6, 0, RUQ_AUDIO_CODEC_AMR},
      {"3gp5", "avc1", "mp4a", 2, 5, 7, 1, RUQ_AUDIO_CODEC_AAC},
      {"mp42", "avc1", "mp4a", 1, 9, 10, 1, RUQ_AUDIO_CODEC_AAC},
      {"mp41", "mp4v", "sawb", 1, 8, 6, 1, RUQ_AUDIO_CODEC_AMR},
      {"qt  ", nullptr, "mp4a", 0, 0, 0, 0, 0},
  };
  for (const auto& test : cases) {
    std::vector<std::vector<uint8_t>> tracks;
    if (test.videoFormat) tracks.push_back(track(test.videoFormat));
    tracks.push_back(track(test.audioFormat));
    // ftyp takes 16 bytes and free takes 11, so moov starts at offset 27. It is reached only by
    // following the box sizes, not by assuming alignment.
    std::vector<uint8_t> file = join({box("ftyp", join({{uint8_t(test.brand[0]), uint8_t(test.brand[1]),
                                                          uint8_t(test.brand[2]), uint8_t(test.brand[3])},
                                                         {0, 0, 0, 0}})),
                                      box("free", {1, 2, 3}), box("moov", join(tracks))});
    ruqFile* memory = ruqFileOpenFromMemory(file.data(), uint32_t(file.size()));
    ASSERT_NE(memory, nullptr);
    MediaProbeResult probe;
    // The fields below are compared whatever is returned, so the probe has to fill them in when it
    // returns 0 too.
    EXPECT_EQ(mediaProbe(memory, &probe), test.success) << test.brand;
    EXPECT_EQ(probe.brand, test.brandResult) << test.brand;
    EXPECT_EQ(probe.video, test.video) << test.brand;
    EXPECT_EQ(probe.audio, test.audio) << test.brand;
    // The 32 header bytes end just after moov begins at 27, so the sample format can come only
    // from the file itself, here one that mediaProbe has already read.
    EXPECT_EQ(audioRecognise(file.data(), 32, memory), test.codec) << test.brand;
    ruqFileClose(memory);
  }
}

TEST_F(Music, SupportFollowsTheSettings) {
  setSetting("SupportsAudioMP3", "0");
  setSetting("SupportsAudioAAC", "1");
  startMusic();
  // Indexed by codec number: with these settings 1, 3 and 6 are supported, and 0, which stands for
  // an unrecognised format, is not.
  const int32_t expected[] = {0, 1, 0, 1, 0, 0, 1, 0, 0, 0};
  for (int32_t codec = 0; codec <= 9; ++codec) {
    EXPECT_EQ(ruqAudioIsCodecSupported(codec), expected[codec]) << codec;
  }
  // The error tells how far a play got: ERR_AUDIO_FORMAT means the codec was refused, ERR_PARAM
  // below means it was accepted and the load then failed.
  EXPECT_EQ(ruqAudioPlay(rawPath("tagged.mp3").c_str(), 1), 1);
  EXPECT_EQ(errorTake(DEV_AUDIO), ERR_AUDIO_FORMAT);
  // AAC is now supported, but SDL_mixer cannot load it.
  EXPECT_EQ(ruqAudioPlay(rawPath("tone.m4a").c_str(), 1), 1);
  EXPECT_EQ(errorTake(DEV_AUDIO), ERR_PARAM);
}

TEST_F(Music, RefusedFilesAndStates) {
  startMusic();
  // An unrecognised format (ogg) and a recognised but unsupported one (aac) give the same error; a
  // file that cannot be opened gives a different one.
  struct {
    const char* name;
    int32_t error;
  } refused[] = {
      {"tone.ogg", ERR_AUDIO_FORMAT},
      {"tone.aac", ERR_AUDIO_FORMAT},
      {"missing.mp3", ERR_DATA},
  };
  for (const auto& test : refused) {
    EXPECT_EQ(ruqAudioPlay(rawPath(test.name).c_str(), 1), 1) << test.name;
    EXPECT_EQ(errorTake(DEV_AUDIO), test.error) << test.name;
  }
  EXPECT_EQ(ruqAudioPlay(nullptr, 1), 1);
  EXPECT_EQ(errorTake(DEV_AUDIO), ERR_PARAM);
  EXPECT_EQ(ruqAudioPause(), 1);
  EXPECT_EQ(errorTake(DEV_AUDIO), ERR_AUDIO_STATE);
  EXPECT_EQ(ruqAudioResume(), 1);
  EXPECT_EQ(errorTake(DEV_AUDIO), ERR_AUDIO_STATE);
  // After a file that could not be opened, a good one still plays.
  EXPECT_EQ(ruqAudioPlay(rawPath("tagged.mp3").c_str(), 0), 0);
  EXPECT_EQ(ruqAudioIsPlaying(), 1);
  // Resume needs paused music: it fails while music plays just as it does above with nothing
  // loaded.
  EXPECT_EQ(ruqAudioResume(), 1);
  EXPECT_EQ(errorTake(DEV_AUDIO), ERR_AUDIO_STATE);

  std::vector<uint8_t> mp3 = readBytes(musicPath("tagged.mp3"));
  ASSERT_GE(mp3.size(), 32u);
  std::vector<uint8_t> ogg = readBytes(musicPath("tone.ogg"));
  // The rows fix the order of the checks. A null buffer or fewer than 32 bytes is ERR_PARAM, then
  // an unsupported format is ERR_AUDIO_FORMAT, and only a buffer that passes both reaches
  // ERR_UNSUPPORTED.
  struct {
    const void* buffer;
    int32_t size, error;
  } buffers[] = {
      {mp3.data(), 32, ERR_UNSUPPORTED},
      {mp3.data(), 31, ERR_PARAM},
      {nullptr, 32, ERR_PARAM},
      {ogg.data(), 64, ERR_AUDIO_FORMAT},
  };
  for (const auto& test : buffers) {
    EXPECT_EQ(ruqAudioPlayFromBuffer(test.buffer, test.size, 1), 1) << test.size;
    EXPECT_EQ(errorTake(DEV_AUDIO), test.error) << test.size;
  }
  EXPECT_EQ(ruqAudioIsPlaying(), 0) << "a play from memory stops the music first";
}

TEST_F(Music, Properties) {
  setSetting("AudioVolumeDefault", "100");
  startMusic();
  struct {
    int32_t property, value;
  } gets[] = {{RUQ_AUDIO_PROP_VOLUME, 100}, {RUQ_AUDIO_PROP_STATUS, 0}, {RUQ_AUDIO_PROP_POSITION, 0},
              {3, 256}, {4, 0}, {5, 0}, {RUQ_AUDIO_PROP_AVAILABLE, 1}, {7, 0}};
  for (const auto& get : gets) EXPECT_EQ(ruqAudioGetInt(get.property), get.value) << get.property;
  // Several of these properties read as 0, so the absence of an error is what separates them from
  // a failed read, which gives -1 and ERR_PARAM as property 8 does.
  EXPECT_EQ(errorTake(DEV_AUDIO), ERR_NONE);
  EXPECT_EQ(ruqAudioGetInt(8), -1);
  EXPECT_EQ(errorTake(DEV_AUDIO), ERR_PARAM);
  // Volume, property 0, is held to 0 .. 256 and not refused: 300 becomes 256 and -4 becomes 0.
  // Property 4 accepts 0 but refuses 1, and property 2 refuses a write; the volume stays 99
  // through all three.
  struct {
    int32_t property, value, result, volume;
  } sets[] = {{0, 300, 0, 256}, {0, -4, 0, 0}, {0, 99, 0, 99}, {4, 0, 0, 99}, {4, 1, 1, 99}, {2, 0, 1, 99}};
  for (const auto& set : sets) {
    EXPECT_EQ(ruqAudioSetInt(set.property, set.value), set.result) << set.property << " " << set.value;
    EXPECT_EQ(ruqAudioGetInt(RUQ_AUDIO_PROP_VOLUME), set.volume);
  }
}

TEST_F(Music, SwitchedOff) {
  setSetting("DisableAudio", "1");
  startMusic();
  // Availability can be asked without raising an error even when audio is off, unlike the status
  // and playing queries below.
  EXPECT_EQ(ruqAudioGetInt(RUQ_AUDIO_PROP_AVAILABLE), 0);
  EXPECT_EQ(errorTake(DEV_AUDIO), ERR_NONE);
  EXPECT_EQ(ruqAudioIsCodecSupported(RUQ_AUDIO_CODEC_MP3), 0);
  EXPECT_EQ(ruqAudioPlay(rawPath("tone.wav").c_str(), 1), 1);
  EXPECT_EQ(errorTake(DEV_AUDIO), ERR_UNAVAIL);
  EXPECT_EQ(ruqAudioIsPlaying(), 0);
  EXPECT_EQ(errorTake(DEV_AUDIO), ERR_UNAVAIL);
  EXPECT_EQ(ruqAudioGetInt(RUQ_AUDIO_PROP_STATUS), -1);
  EXPECT_EQ(errorTake(DEV_AUDIO), ERR_UNAVAIL);
}

// Paused, the position holds while the output goes on; stopping raises
// callback 2 once, from the stop itself.
TEST_F(Music, PauseHoldsThePositionAndStopRaisesTheCallback) {
  startMusic();
  stopCalls = 0;
  ASSERT_EQ(ruqAudioRegister(RUQ_AUDIO_CB_STOPPED, countStopped, nullptr), 0);
  ASSERT_EQ(ruqAudioPlay(rawPath("long.wav").c_str(), 0), 0);
  EXPECT_EQ(ruqAudioIsPlaying(), 1);
  EXPECT_EQ(ruqAudioGetInt(RUQ_AUDIO_PROP_STATUS), RUQ_AUDIO_PLAYING);
  SDL_Delay(30);
  int32_t playing = ruqAudioGetInt(RUQ_AUDIO_PROP_POSITION);
  EXPECT_GT(playing, 0);
  ASSERT_EQ(ruqAudioPause(), 0);
  EXPECT_EQ(ruqAudioGetInt(RUQ_AUDIO_PROP_STATUS), RUQ_AUDIO_PAUSED);
  // Music goes on between the first reading and the pause, so this position may be later than that
  // one but not earlier.
  int32_t paused = ruqAudioGetInt(RUQ_AUDIO_PROP_POSITION);
  EXPECT_GE(paused, playing);
  // Proves that the device is still writing while the music is paused; otherwise a stalled output
  // would hold the position too and the next check would mean nothing.
  ASSERT_TRUE(waitForGrowth(256 * 1024));
  SDL_Delay(30);
  EXPECT_EQ(ruqAudioGetInt(RUQ_AUDIO_PROP_POSITION), paused);
  EXPECT_EQ(ruqAudioPause(), 1);
  EXPECT_EQ(errorTake(DEV_AUDIO), ERR_AUDIO_STATE);
  ASSERT_EQ(ruqAudioResume(), 0);
  SDL_Delay(30);
  EXPECT_GT(ruqAudioGetInt(RUQ_AUDIO_PROP_POSITION), paused);
  ruqAudioStop();
  // Checked before the queue is processed, so only a direct call from ruqAudioStop can have raised
  // the count.
  EXPECT_EQ(stopCalls, 1);
  EXPECT_EQ(ruqAudioGetInt(RUQ_AUDIO_PROP_STATUS), RUQ_AUDIO_STOPPED);
  EXPECT_EQ(ruqAudioGetInt(RUQ_AUDIO_PROP_POSITION), 0);
  callbackProcessQueue();
  EXPECT_EQ(stopCalls, 1) << "nothing queued besides";
  ruqAudioStop();
  EXPECT_EQ(stopCalls, 1) << "stopping nothing raises nothing";
}

// The WAV comes out of the driver's file as it is in the file; when it ends
// by itself the status goes back to stopped and callback 2 is queued.
TEST_F(Music, WavePlaysSampleForSample) {
  startMusic();
  stopCalls = 0;
  ASSERT_EQ(ruqAudioRegister(RUQ_AUDIO_CB_STOPPED, countStopped, nullptr), 0);
  std::vector<uint8_t> wave = readBytes(musicPath("tone.wav"));
  ASSERT_GT(wave.size(), 44u);
  // The samples are taken to start after a 44-byte header and to be two bytes each; an odd last
  // byte is dropped.
  Samples data((wave.size() - 44) / 2);
  memcpy(data.data(), wave.data() + 44, data.size() * 2);
  ASSERT_EQ(ruqAudioPlay(rawPath("tone.wav").c_str(), 1), 0);
  // Waits for 4000 values more than the music has, to leave room for the 1000 zeros checked after
  // it.
  ASSERT_TRUE(waitForOutput(data.size() + 4000));
  // Polls for at most 10000 rounds of 1 ms, so music that never ends fails the check below instead
  // of hanging the test.
  for (int round = 0; round < 10000 && ruqAudioGetInt(RUQ_AUDIO_PROP_STATUS) != RUQ_AUDIO_STOPPED; ++round) {
    SDL_Delay(1);
  }
  EXPECT_EQ(ruqAudioGetInt(RUQ_AUDIO_PROP_STATUS), RUQ_AUDIO_STOPPED);
  EXPECT_EQ(stopCalls, 0) << "queued, not called on the audio thread";
  callbackProcessQueue();
  EXPECT_EQ(stopCalls, 1);
  // Both sides go through fromFirstSound, so that they are compared from the same point whatever
  // silence the output starts with.
  Samples out = DiskAudio::fromFirstSound(finish());
  Samples want = DiskAudio::fromFirstSound(data);
  ASSERT_GE(out.size(), want.size() + 1000);
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(out[i], want[i]) << "value " << i;
  for (size_t i = want.size(); i < want.size() + 1000; ++i) ASSERT_EQ(out[i], 0) << "value " << i;
}

// A WAV whose data chunk claims more than the file holds plays what the file
// has, sample for sample, and then ends by itself like any other.
TEST_F(Music, CutOffWavePlaysWhatItHas) {
  startMusic();
  std::vector<uint8_t> wave = readBytes(musicPath("tone.wav"));
  ASSERT_GT(wave.size(), 4044u);
  // The code below relies on this layout: with the tag at 36, the chunk's size field is at 40 and
  // its samples start at 44.
  ASSERT_EQ(memcmp(wave.data() + 36, "data", 4), 0);
  struct {
    const char* what;
    size_t keep;         // bytes of the file kept
    uint32_t claimed;    // the data chunk's size field, 0: as written
  } cases[] = {{"cut after 2000 samples", 44 + 4000, 0}, {"claiming 0xFFFFFFF0 bytes", wave.size(), 0xFFFFFFF0}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    std::vector<uint8_t> damaged = wave;
    damaged.resize(test.keep);
    // Written little-endian, so 0xFFFFFFF0 becomes F0 FF FF FF in bytes 40 to 43. The first case
    // leaves the field alone: it still claims the full length while only 4000 bytes of samples
    // remain.
    if (test.claimed)
      for (int i = 0; i < 4; i++) damaged[40 + i] = uint8_t(test.claimed >> (8 * i));
    std::string path = folder + "/cut.wav";
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(damaged.data(), 1, damaged.size(), file);
    fclose(file);
    Samples data((damaged.size() - 44) / 2);
    memcpy(data.data(), damaged.data() + 44, data.size() * 2);

    stopCalls = 0;
    // Removes the registration of the case before, if there is one, so that one ending cannot be
    // counted twice.
    ruqAudioUnregister(RUQ_AUDIO_CB_STOPPED, countStopped);
    ASSERT_EQ(ruqAudioRegister(RUQ_AUDIO_CB_STOPPED, countStopped, nullptr), 0);
    ASSERT_EQ(ruqAudioPlay(("raw://" + path).c_str(), 1), 0);
    ASSERT_TRUE(waitForOutput(data.size() + 4000));
    for (int round = 0; round < 10000 && ruqAudioGetInt(RUQ_AUDIO_PROP_STATUS) != RUQ_AUDIO_STOPPED; ++round) {
      SDL_Delay(1);
    }
    EXPECT_EQ(ruqAudioGetInt(RUQ_AUDIO_PROP_STATUS), RUQ_AUDIO_STOPPED) << "the music never ended";
    callbackProcessQueue();
    EXPECT_EQ(stopCalls, 1);
    Samples out = DiskAudio::fromFirstSound(finish());
    Samples want = DiskAudio::fromFirstSound(data);
    ASSERT_GE(out.size(), want.size() + 1000);
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(out[i], want[i]) << "value " << i;
    for (size_t i = want.size(); i < want.size() + 1000; ++i) ASSERT_EQ(out[i], 0) << "value " << i;
    unlink(path.c_str());
    startMusic();  // the output file starts afresh
  }
}

// The track length of 12 covers three events of four bytes each, and has to change if they do.
TEST_F(Music, MidiIsRecognised) {
  startMusic();
  // One track: a note on and off, then the end.
  const uint8_t midi[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                          'M', 'T', 'r', 'k', 0, 0, 0, 12, 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
  std::string path = folder + "/note.mid";
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  fwrite(midi, 1, sizeof midi, file);
  fclose(file);
  // SDL_mixer plays MIDI only with a sound font installed: either it plays,
  // or the load fails; the format is never refused.
  int32_t result = ruqAudioPlay(("raw://" + path).c_str(), 1);
  int32_t error = errorTake(DEV_AUDIO);
  EXPECT_TRUE((result == 0 && error == ERR_NONE) || (result == 1 && error == ERR_PARAM))
      << result << " " << error;
  ruqAudioStop();
  unlink(path.c_str());
}

}  // namespace

namespace {

// The platform's volume keys move the mixer's master volume and the music
// volume together, each held to 0 .. 256.
TEST_F(Music, VolumeKeysMoveBothVolumes) {
  setSetting("SoundVolumeDefault", "200");
  setSetting("AudioVolumeDefault", "40");
  startMusic();
  // The steps add up, and what is cut off at a limit is lost. From 200 and 40, +32 gives 232 and
  // 72; the next +32 would take the master to 264, so it stops at 256 while the music reaches 104.
  // After -200 both are 0, so the last +32 gives 32 for both and the first gap of 160 does not
  // come back.
  struct {
    int32_t delta, master, music;
  } steps[] = {{32, 232, 72}, {32, 256, 104}, {-128, 128, 0}, {-32, 96, 0}, {-200, 0, 0}, {32, 32, 32}};
  for (const auto& step : steps) {
    volumeAdjust(step.delta);
    EXPECT_EQ(ruqSoundGetInt(RUQ_SOUND_PROP_MASTER_VOLUME), step.master) << step.delta;
    EXPECT_EQ(ruqAudioGetInt(RUQ_AUDIO_PROP_VOLUME), step.music) << step.delta;
  }
}

}  // namespace
