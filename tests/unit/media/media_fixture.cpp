/*
 * Makes the sample data, the expected output and the recording device that the media tests share.
 * SetUp points SDL's disk driver at a new temporary folder and starts the supporting devices;
 * start then adds the sound device, so settings made in between are already in place. A test may
 * wait for output while the mixer is still writing, then calls finish, which stops the sound
 * before reading the file back. TearDown cleans up from whatever stage the test reached.
 */
#include "media_fixture.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL.h>

#include "config/config.h"
#include "core/device.h"
#include "core/error.h"
#include "core/state.h"

Samples testSamples(size_t count, uint32_t seed, int32_t amplitude) {
  Samples samples(count);
  uint32_t state = seed * 2654435761u + 1;
  for (int16_t& sample : samples) {
    state = state * 1103515245u + 12345u;
    int32_t value = int32_t((state >> 8) % uint32_t(2 * amplitude + 1)) - amplitude;
    // Zero becomes 256 here, so no sample is silent: even at volume 1 it still gives 256 * 1 >> 8
    // = 1.
    if (value > -256 && value < 256) value = value < 0 ? -256 : 256;
    sample = int16_t(value);
  }
  return samples;
}

Samples referenceChannel(const Samples& data, uint32_t step, int32_t repeats, int32_t loopStart,
                         int32_t volume, size_t outputs) {
  const int64_t count = int64_t(data.size());
  const int64_t loopLength = count - loopStart;
  // 200 samples played twice from 10 make 200 + 190 = 390 values; index 200 then reads sample 10
  // and index 389 sample 199. When the data repeats, loopStart must lie before its end, as
  // loopLength is a divisor below.
  const int64_t total = repeats == 0 ? INT64_MAX : count + int64_t(repeats - 1) * loopLength;
  auto stream = [&](int64_t index) -> int32_t {
    if (index >= total) return 0;
    if (index < count) return data[size_t(index)];
    return data[size_t(loopStart + (index - count) % loopLength)];
  };
  Samples out(outputs, 0);
  for (size_t k = 0; k < outputs; ++k) {
    // With a step of 988, output 5 sits at 4940: sample 1 plus 844/4096 of the way to sample 2.
    uint64_t position = uint64_t(k) * step;
    int64_t index = int64_t(position >> 12);
    int32_t fraction = int32_t(position & 0xFFF);
    if (index >= total) break;
    int32_t a = stream(index), b = stream(index + 1);
    int32_t value = a + (((b - a) * fraction) >> 12);
    out[k] = int16_t((value * volume) >> 8);
  }
  return out;
}

void setSetting(const char* key, const std::string& value) {
  ASSERT_EQ(configSet(configKeyHash("ruq", key), value.c_str()), 0) << key;
}

void DiskAudio::SetUp() {
  char pattern[] = "/tmp/zv-sound-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  folder = pattern;
  outputPath = folder + "/sdl-audio.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", outputPath.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  ASSERT_EQ(devicesStart(SW_CONFIG | SW_ERROR | SW_TIMER | SW_FILE | SW_CALLBACKS), 0);
  errorEnableForApp();
}

void DiskAudio::start(uint32_t extraDevices) {
  ASSERT_EQ(devicesStart(SW_SOUND | extraDevices), 0);
  started = true;
}

Samples DiskAudio::finish() {
  devicesStop(SW_SOUND | SW_AUDIO);
  started = false;
  Samples all;
  FILE* file = fopen(outputPath.c_str(), "rb");
  if (!file) {
    ADD_FAILURE() << "no output file " << outputPath;
    return all;
  }
  int16_t chunk[4096];
  size_t got;
  while ((got = fread(chunk, sizeof chunk[0], 4096, file)) > 0) all.insert(all.end(), chunk, chunk + got);
  fclose(file);
  return all;
}

Samples DiskAudio::fromFirstSound(const Samples& all, size_t width) {
  size_t first = 0;
  while (first < all.size() && all[first] == 0) ++first;
  // Rounds down to a whole frame: in stereo a first sound at index 7 starts at 6, so left stays
  // left.
  first -= first % width;
  return Samples(all.begin() + long(first), all.end());
}

static long fileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? long(info.st_size) : -1;
}

bool DiskAudio::waitForOutput(size_t values) {
  // The limit only keeps a broken mixer from hanging the run; a working one
  // gets there in a fraction of it.
  for (int round = 0; round < 60000; ++round) {
    FILE* file = fopen(outputPath.c_str(), "rb");
    if (file) {
      size_t seen = 0, after = 0;
      int16_t chunk[4096];
      size_t got;
      while ((got = fread(chunk, sizeof chunk[0], 4096, file)) > 0) {
        for (size_t i = 0; i < got; ++i) {
          // Zeros count once sound has begun: 0, 0, 1000, 0, 5 gives 3.
          if (seen || chunk[i] != 0) ++seen;
        }
        after = seen;
      }
      fclose(file);
      if (after >= values) return true;
    }
    SDL_Delay(1);
  }
  return false;
}

bool DiskAudio::waitForGrowth(size_t bytes) {
  long before = fileSize(outputPath);
  for (int round = 0; round < 60000; ++round) {
    if (fileSize(outputPath) >= before + long(bytes)) return true;
    SDL_Delay(1);
  }
  return false;
}

void DiskAudio::TearDown() {
  if (started) devicesStop(SW_SOUND | SW_AUDIO);
  errorDisableForApp();
  devicesStop(DEVICES_ALL);
  // The file goes before the folder, as rmdir removes only an empty one.
  unlink(outputPath.c_str());
  rmdir(folder.c_str());
}
