// Shared pieces of the media tests: sample data, the independent reference
// of what a channel should sound like, and a sound device on SDL's disk
// audio driver whose output file the tests read back.
#pragma once

#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

using Samples = std::vector<int16_t>;

// Deterministic sample data of magnitude 256 and up (the disk tests align
// on the first value with sound, which must survive any volume scaling).
Samples testSamples(size_t count, uint32_t seed, int32_t amplitude = 20000);

// What one channel plays, computed from the data as one continuous stream:
// the data, then (repeats - 1) more passes from loopStart (for ever when
// repeats is 0), then silence. Output k sits at source position k × step
// (12-bit fractions) and interpolates linearly to the next value of the
// stream, which is 0 after the final sample.
Samples referenceChannel(const Samples& data, uint32_t step, int32_t repeats, int32_t loopStart,
                         int32_t volume, size_t outputs);

// Settings given to the next device start.
void setSetting(const char* key, const std::string& value);

// A started Config, Error, Timer, File and Sound (and Audio when asked)
// device on SDL's disk audio driver, writing into a fresh file.
class DiskAudio : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts the devices with the settings given so far.
  void start(uint32_t extraDevices = 0);
  // Stops the sound and audio devices (closing the output file) and reads
  // the file: frames as 16-bit values.
  Samples finish();
  // Waits until the output file holds `values` values after its first
  // non-zero one, or until a generous limit (a failure) is reached.
  bool waitForOutput(size_t values);
  // Waits until the file has grown by `bytes`, a sign that SDL_mixer ran
  // passes in the meantime.
  bool waitForGrowth(size_t bytes);
  // The values from the first frame (of `width` values) with sound on.
  static Samples fromFirstSound(const Samples& all, size_t width = 1);

  std::string folder;
  std::string outputPath;
  bool started = false;
};
