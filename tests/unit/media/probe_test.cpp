// The media probe on real files made by ffmpeg, Flash headers and JPEGs from
// Debian packages, and on those files damaged box by box.
#include <string.h>

#include <algorithm>

#include <string>
#include <vector>

#include <ruq/file.h>

#include "core/device.h"
#include "core/error.h"
#include "fs/fs.h"
#include "media/probe.h"
#include "video_fixture.h"

using mediatest::readData;

namespace {

class Probe : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(devicesStart(SW_ERROR | SW_CALLBACKS | SW_CONFIG | SW_FILE), 0); }
  void TearDown() override { devicesStop(DEVICES_ALL); }

  // Probes bytes through a memory file.
  static int probeBytes(std::vector<uint8_t> bytes, MediaProbeResult* result) {
    ruqFile* file = ruqFileOpenFromMemory(bytes.data(), uint32_t(bytes.size()));
    EXPECT_NE(file, nullptr);
    if (!file) return -1;
    int found = mediaProbe(file, result);
    ruqFileClose(file);
    return found;
  }

  static bool probeFails(const std::vector<uint8_t>& bytes) {
    MediaProbeResult result;
    return probeBytes(bytes, &result) == 0;
  }
};

struct RealFile {
  const char* name;
  int found;
  MediaProbeResult expected;
};

const RealFile realFiles[] = {
    {"h264_aac.mp4", 1, {MEDIA_BRAND_MP4, MEDIA_VIDEO_H264_MP4, MEDIA_AUDIO_AAC_MP4}},
    {"h264_aac_faststart.mp4", 1, {MEDIA_BRAND_MP4, MEDIA_VIDEO_H264_MP4, MEDIA_AUDIO_AAC_MP4}},
    {"mpeg4.mp4", 1, {MEDIA_BRAND_MP4, MEDIA_VIDEO_MP4V, MEDIA_NONE}},
    // A brand and audio, but no video: not a medium this device knows.
    {"aac_only.mp4", 0, {MEDIA_BRAND_MP4, MEDIA_NONE, MEDIA_AUDIO_AAC_MP4}},
    // ffmpeg's 3GPP files list "isom" and "iso2" after their "3gp" brand.
    {"h263_aac.3gp", 1, {MEDIA_BRAND_3GPP, MEDIA_VIDEO_H263, MEDIA_AUDIO_AAC_3GPP}},
    {"h264.3gp", 1, {MEDIA_BRAND_3GPP, MEDIA_VIDEO_H264_3GPP, MEDIA_NONE}},
    {"mpeg4_aac.3gp", 1, {MEDIA_BRAND_3GPP, MEDIA_VIDEO_MP4V, MEDIA_AUDIO_AAC_3GPP}},
    {"h263_amr.3gp", 1, {MEDIA_BRAND_3GPP, MEDIA_VIDEO_H263, MEDIA_AUDIO_AMR}},
    {"flash.swf", 1, {MEDIA_FLASH, MEDIA_FLASH, MEDIA_FLASH}},
    {"compressed.swf", 1, {MEDIA_FLASH, MEDIA_FLASH, MEDIA_FLASH}},
    {"baseline.jpg", 1, {MEDIA_JPEG, MEDIA_JPEG, MEDIA_JPEG}},
    {"progressive.jpg", 1, {MEDIA_JPEG, MEDIA_JPEG, MEDIA_JPEG}},
    {"grey.jpg", 1, {MEDIA_JPEG, MEDIA_JPEG, MEDIA_JPEG}},
    {"exif.jpg", 1, {MEDIA_JPEG, MEDIA_JPEG, MEDIA_JPEG}},
};

TEST_F(Probe, RealFilesFromMemoryAndFromDisk) {
  for (const RealFile& file : realFiles) {
    SCOPED_TRACE(file.name);
    MediaProbeResult result = {-1, -1, -1};
    EXPECT_EQ(probeBytes(readData(file.name), &result), file.found);
    EXPECT_EQ(result.brand, file.expected.brand);
    EXPECT_EQ(result.video, file.expected.video);
    EXPECT_EQ(result.audio, file.expected.audio);

    ruqFile* onDisk = fileOpen(mediatest::dataPath(file.name).c_str(), "rbU", 1);
    ASSERT_NE(onDisk, nullptr);
    MediaProbeResult fromDisk = {-1, -1, -1};
    EXPECT_EQ(mediaProbe(onDisk, &fromDisk), file.found);
    EXPECT_EQ(fromDisk.video, file.expected.video);
    EXPECT_EQ(fromDisk.audio, file.expected.audio);
    ruqFileClose(onDisk);
  }
}

TEST_F(Probe, SignaturesNeedTheirWholeForm) {
  std::vector<uint8_t> jpeg = readData("baseline.jpg");
  std::vector<uint8_t> exif = readData("exif.jpg");
  std::vector<uint8_t> flash = readData("flash.swf");
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"eleven bytes of a Flash file", std::vector<uint8_t>(flash.begin(), flash.begin() + 11)},
      {"JFIF without its zero byte", jpeg},
      {"JFIF name in an Exif segment", jpeg},
      {"Exif name in a JFIF segment", exif},
      {"a JPEG starting with its tables", jpeg},
  };
  cases[1].bytes[10] = 'X';
  cases[2].bytes[3] = 0xE1;
  cases[3].bytes[3] = 0xE0;
  cases[4].bytes[3] = 0xDB;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(probeFails(c.bytes));
  }
}

// Offset of the first box header of `type` (its size field), found by name.
size_t boxAt(const std::vector<uint8_t>& bytes, const char* type) {
  for (size_t i = 4; i + 4 <= bytes.size(); i++)
    if (memcmp(&bytes[i], type, 4) == 0) return i - 4;
  ADD_FAILURE() << "no " << type << " box";
  return 0;
}

uint32_t readBig(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

void writeBig(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; i++) bytes[at + i] = uint8_t(value >> (24 - 8 * i));
}

TEST_F(Probe, DamagedBoxesEndTheProbe) {
  const std::vector<uint8_t> original = readData("h264_aac.mp4");
  ASSERT_FALSE(probeFails(original));
  size_t moov = boxAt(original, "moov");
  size_t trak = boxAt(original, "trak");
  size_t stsd = boxAt(original, "stsd");
  size_t ftyp = boxAt(original, "ftyp");
  struct Case {
    const char* what;
    size_t at;
    uint32_t size;
  } cases[] = {
      {"moov of size 0", moov, 0},
      {"moov of size 7, inside its own header", moov, 7},
      {"moov running one byte past the file", moov, readBig(original, moov) + 1},
      {"moov of the largest size", moov, 0xFFFFFFFF},
      {"trak running past moov", trak, readBig(original, moov)},
      {"stsd running past its parent", stsd, readBig(original, stsd) + 0x10000},
      {"stsd too short for its first entry", stsd, 12},
      {"sample entry of size 4", stsd + 16, 4},
      {"sample entry running past stsd", stsd + 16, readBig(original, stsd)},
      {"ftyp of size 1 (a 64-bit size)", ftyp, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> damaged = original;
    writeBig(damaged, c.at, c.size);
    EXPECT_TRUE(probeFails(damaged));
  }

  std::vector<uint8_t> unknownBrand = original;
  for (size_t word = ftyp + 8; word < ftyp + readBig(original, ftyp); word += 4)
    memcpy(&unknownBrand[word], "qt  ", 4);
  EXPECT_TRUE(probeFails(unknownBrand)) << "ftyp without a known brand";

  std::vector<uint8_t> trailing = original;
  trailing.insert(trailing.end(), {0, 0, 0});
  EXPECT_TRUE(probeFails(trailing)) << "three bytes after the last box";
}

// A cut inside any box leaves that box running past the end of the file. A
// cut between top-level boxes leaves whole boxes, which may well probe.
TEST_F(Probe, NoFileCutInsideABoxProbes) {
  for (const char* name : {"h264_aac.mp4", "h264_aac_faststart.mp4", "h263_amr.3gp"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> original = readData(name);
    std::vector<size_t> boundaries;
    for (size_t at = 0; at + 8 <= original.size(); at += readBig(original, at)) boundaries.push_back(at);
    ASSERT_GE(boundaries.size(), 3u);
    for (size_t length = 1; length < original.size(); length++) {
      bool between = std::find(boundaries.begin(), boundaries.end(), length) != boundaries.end();
      if (between) continue;
      std::vector<uint8_t> cut(original.begin(), original.begin() + length);
      if (!probeFails(cut)) {
        ADD_FAILURE() << "the first " << length << " bytes probe as a whole file";
        break;
      }
    }
  }
}

// A chain of containers, each holding the next; the innermost holds a
// complete stsd with an "avc1" entry behind an ftyp.
std::vector<uint8_t> nested(int depth) {
  const std::vector<uint8_t> inner = {0, 0, 0, 32, 's', 't', 's', 'd', 0, 0, 0, 0, 0, 0, 0, 1,
                                      0, 0, 0, 16, 'a', 'v', 'c', '1', 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> file = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0};
  for (int level = depth; level > 0; level--) {
    size_t at = file.size();
    file.insert(file.end(), {0, 0, 0, 0, 's', 't', 'b', 'l'});
    writeBig(file, at, uint32_t(inner.size() + 8 * size_t(level)));
  }
  file.insert(file.end(), inner.begin(), inner.end());
  return file;
}

TEST_F(Probe, NestingIsBounded) {
  MediaProbeResult result;
  EXPECT_EQ(probeBytes(nested(5), &result), 1);
  EXPECT_EQ(result.video, MEDIA_VIDEO_H264_MP4);
  EXPECT_TRUE(probeFails(nested(100000)));
}

// A real header, then `count` empty 8-byte "free" boxes, then the track. A
// walk of millions of tiny boxes ends at its bound, as if the file ended
// there; a file with ten thousand boxes is still walked to its track.
TEST_F(Probe, TheBoxWalkIsBounded) {
  struct {
    uint32_t count;
    int found;
  } cases[] = {{0, 1}, {10000, 1}, {4 * 1024 * 1024 / 8, 0}};
  for (const auto& test : cases) {
    std::vector<uint8_t> file = nested(5);
    std::vector<uint8_t> track(file.begin() + 16, file.end());
    file.resize(16);
    for (uint32_t i = 0; i < test.count; i++) file.insert(file.end(), {0, 0, 0, 8, 'f', 'r', 'e', 'e'});
    file.insert(file.end(), track.begin(), track.end());
    MediaProbeResult result;
    EXPECT_EQ(probeBytes(file, &result), test.found) << test.count << " boxes";
  }
}

}  // namespace
