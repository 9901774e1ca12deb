// The video device's slots on a headless surface: JPEG stills drawn where
// they are placed and compared pixel by pixel with ImageMagick's decoding of
// the same file, media it refuses, and the device switched off.
#include <string.h>

#include <string>
#include <vector>

#include <ruq/video.h>

#include "media/video.h"
#include "video_fixture.h"
#include "surface_fixture.h"

using mediatest::dataPath;
using mediatest::readData;

namespace {

int finishedCount;
int32_t finishedWith(void* systemData, void*) {
  EXPECT_EQ(systemData, nullptr);
  finishedCount++;
  return 0;
}

constexpr uint8_t kBackground = 0x5A;

class Video : public SurfaceFixture {
 protected:
  void SetUp() override {
    startSurface(true);
    ASSERT_EQ(devicesStart(SW_VIDEO), 0);
    ASSERT_EQ(ruqVideoRegister(RUQ_VIDEO_CB_FINISHED, finishedWith, nullptr), 0);
    finishedCount = 0;
  }

  static std::string rawPath(const char* name) { return "raw://" + dataPath(name); }

  static void fillBackground(const ruqSurfaceDesc& surface) {
    for (int32_t y = 0; y < surface.height; y++)
      memset(static_cast<uint8_t*>(surface.pixels) + int64_t(y) * surface.pitch, kBackground,
             size_t(surface.width * pixelBytes(surface.pixelType)));
  }

  static uint32_t backgroundPixel(const ruqSurfaceDesc& surface) {
    uint32_t value = 0;
    memset(&value, kBackground, size_t(pixelBytes(surface.pixelType)));
    return value;
  }

  static void expectStill(const ruqSurfaceDesc& surface, const char* name, int32_t x, int32_t y) {
    mediatest::expectImageAt(surface, name, x, y, backgroundPixel(surface));
  }
};

struct Placement {
  const char* name;
  int32_t x;
  int32_t y;
};

// On a 320 x 480 surface: whole, cut at the top left, at the bottom right,
// and reaching past both sides at once.
const Placement placements[] = {
    {"baseline", 0, 0},           {"baseline", -10, -10},  {"baseline", 280, 460},
    {"progressive", -10, -10},    {"progressive", 100, 200}, {"progressive", -20, 300},
    {"grey", -100, 0},            {"grey", 200, 470},
};

TEST_F(Video, StillsLandWhereTheyArePlacedInEveryPixelSize) {
  for (ruqPixelType type : {RUQ_PIXEL_RGB565, RUQ_PIXEL_XRGB8888, RUQ_PIXEL_BGR888}) {
    ASSERT_EQ(ruqSurfaceSetFormat(type, 0, nullptr, 0), 0);
    for (const Placement& p : placements) {
      SCOPED_TRACE(std::string(p.name) + " on type " + std::to_string(type));
      ruqSurfaceDesc surface = appSurface();
      ASSERT_EQ(surface.pixelType, type);
      fillBackground(surface);
      finishedCount = 0;
      std::string path = rawPath((std::string(p.name) + ".jpg").c_str());
      // The request's size only decides whether anything could be seen.
      int32_t width, height;
      mediatest::readSize(p.name, &width, &height);
      EXPECT_EQ(ruqVideoPlay(path.c_str(), 1, p.x, p.y, width, height), 0);
      EXPECT_EQ(ruqVideoGetError(), 0);
      EXPECT_EQ(finishedCount, 1);
      surface = appSurface();
      expectStill(surface, p.name, p.x, p.y);
      // Presented: the device shows what the application surface holds.
      expectDeviceShows(surface, 0);
    }
  }
}

TEST_F(Video, StillFromABufferIsTheSameAsFromItsFile) {
  std::vector<uint8_t> jpeg = readData("progressive.jpg");
  ruqSurfaceDesc surface = appSurface();
  fillBackground(surface);
  EXPECT_EQ(ruqVideoPlayFromBuffer(jpeg.data(), int32_t(jpeg.size()), 0, -10, -10, 265, 352), 0);
  EXPECT_EQ(finishedCount, 1);
  expectStill(appSurface(), "progressive", -10, -10);
}

TEST_F(Video, NothingInSightFinishesWithoutTouchingTheSurface) {
  // An MP4 file would be refused if it were opened: finishing with 0 shows
  // it was not. The last case is a JPEG whose own size (70 x 46) keeps it out
  // of sight though the requested size would reach in.
  struct Case {
    const char* file;
    int32_t x, y, width, height;
  } cases[] = {
      {"h264_aac.mp4", 321, 0, 10, 10},   {"h264_aac.mp4", 0, 481, 10, 10},
      {"h264_aac.mp4", -200, 0, 100, 10}, {"h264_aac.mp4", 0, -50, 10, 49},
      {"baseline.jpg", 320, 0, 10, 10},   {"baseline.jpg", -100, 0, 200, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.x) + ", " + std::to_string(c.y));
    ruqSurfaceDesc surface = appSurface();
    fillBackground(surface);
    finishedCount = 0;
    EXPECT_EQ(ruqVideoPlay(rawPath(c.file).c_str(), 0, c.x, c.y, c.width, c.height), 0);
    EXPECT_EQ(ruqVideoGetError(), 0);
    EXPECT_EQ(finishedCount, 1);
    surface = appSurface();
    EXPECT_EQ(readPixel(surface, 0, 0), backgroundPixel(surface));
    EXPECT_EQ(readPixel(surface, 319, 479), backgroundPixel(surface));
  }
}

TEST_F(Video, RefusedMediaAndArguments) {
  struct Case {
    const char* file;
    int32_t error;
  } cases[] = {
      {"h264_aac.mp4", ERR_VIDEO_FORMAT}, {"h263_amr.3gp", ERR_VIDEO_FORMAT},
      {"flash.swf", ERR_VIDEO_FORMAT},    {"exif.jpg", ERR_DATA},  // its picture was cut away
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    finishedCount = 0;
    EXPECT_EQ(ruqVideoPlay(rawPath(c.file).c_str(), 0, 0, 0, 10, 10), 1);
    EXPECT_EQ(ruqVideoGetError(), c.error);
    EXPECT_EQ(finishedCount, 0);
  }
  EXPECT_EQ(ruqVideoPlay(nullptr, 0, 0, 0, 10, 10), 1);
  EXPECT_EQ(ruqVideoGetError(), ERR_PARAM);
  EXPECT_EQ(ruqVideoPlay(rawPath("missing.jpg").c_str(), 0, 0, 0, 10, 10), 1);
  EXPECT_NE(ruqVideoGetError(), 0);

  std::vector<uint8_t> jpeg = readData("baseline.jpg");
  EXPECT_EQ(ruqVideoPlayFromBuffer(nullptr, 100, 0, 0, 0, 10, 10), 1);
  EXPECT_EQ(ruqVideoGetError(), ERR_PARAM);
  EXPECT_EQ(ruqVideoPlayFromBuffer(jpeg.data(), 0, 0, 0, 0, 10, 10), 1);
  EXPECT_EQ(ruqVideoGetError(), ERR_PARAM);
  // A JFIF header and nothing a decoder can use after it.
  std::vector<uint8_t> damaged(jpeg.begin(), jpeg.begin() + 20);
  damaged.resize(400, 0);
  EXPECT_EQ(ruqVideoPlayFromBuffer(damaged.data(), int32_t(damaged.size()), 0, 0, 0, 10, 10), 1);
  EXPECT_EQ(ruqVideoGetError(), ERR_DATA);
  EXPECT_EQ(finishedCount, 0);
  // Cut short: the decoder is handed an end marker where the data stops.
  std::vector<uint8_t> half(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
  EXPECT_EQ(ruqVideoPlayFromBuffer(half.data(), int32_t(half.size()), 0, 0, 0, 10, 10), 0);
  EXPECT_EQ(finishedCount, 1);
}

// A small progressive file claiming another frame size: libjpeg decodes
// whatever the frame says from what little data there is, holding a
// coefficient for every pixel first.
std::vector<uint8_t> claimingSize(const char* name, uint16_t width, uint16_t height) {
  std::vector<uint8_t> jpeg = readData(name);
  for (size_t at = 2; at + 9 <= jpeg.size(); at++) {
    if (jpeg[at] != 0xFF || jpeg[at + 1] != 0xC2) continue;
    jpeg[at + 5] = uint8_t(height >> 8), jpeg[at + 6] = uint8_t(height);
    jpeg[at + 7] = uint8_t(width >> 8), jpeg[at + 8] = uint8_t(width);
    return jpeg;
  }
  ADD_FAILURE() << "no progressive frame header in " << name;
  return jpeg;
}

// No side above 4096 is decoded, and libjpeg's out-of-memory stop (a full
// colour 4096 x 4096 progressive image passes its limit) is error 8.
TEST_F(Video, StillsTooLargeForMemoryAreRefused) {
  struct Case {
    const char* file;
    uint16_t width, height;
    int32_t result, error;
  } cases[] = {
      {"half_chroma.jpg", 4096, 4096, 0, ERR_NONE},  {"full_chroma.jpg", 4096, 4096, 1, ERR_MEM},
      {"half_chroma.jpg", 4097, 16, 1, ERR_MEM},     {"half_chroma.jpg", 16, 4097, 1, ERR_MEM},
      {"half_chroma.jpg", 16000, 16000, 1, ERR_MEM}, {"half_chroma.jpg", 30000, 30000, 1, ERR_MEM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " as " + std::to_string(c.width) + " x " + std::to_string(c.height));
    std::vector<uint8_t> jpeg = claimingSize(c.file, c.width, c.height);
    finishedCount = 0;
    EXPECT_EQ(ruqVideoPlayFromBuffer(jpeg.data(), int32_t(jpeg.size()), 0, 0, 0, 10, 10), c.result);
    EXPECT_EQ(ruqVideoGetError(), c.error);
    EXPECT_EQ(finishedCount, c.result == 0 ? 1 : 0);
  }
}

std::vector<uint8_t>* nestedJpeg;
int32_t nestedResult, nestedError;
int32_t playAgain(void*, void*) {
  nestedResult = ruqVideoPlayFromBuffer(nestedJpeg->data(), int32_t(nestedJpeg->size()), 0, 0, 0, 10, 10);
  nestedError = ruqVideoGetError();
  return 0;
}

TEST_F(Video, APlayRequestInsideAnotherIsRefused) {
  std::vector<uint8_t> jpeg = readData("baseline.jpg");
  nestedJpeg = &jpeg;
  ASSERT_EQ(ruqVideoRegister(RUQ_VIDEO_CB_FINISHED, playAgain, nullptr), 0);
  EXPECT_EQ(ruqVideoPlayFromBuffer(jpeg.data(), int32_t(jpeg.size()), 0, 0, 0, 10, 10), 0);
  EXPECT_EQ(nestedResult, 1);
  EXPECT_EQ(nestedError, ERR_VIDEO_BUSY);
  // The audio device shares the mark.
  ASSERT_EQ(mediaPlayMarkTake(), 1);
  EXPECT_EQ(ruqVideoPlay(rawPath("baseline.jpg").c_str(), 0, 0, 0, 10, 10), 1);
  EXPECT_EQ(ruqVideoGetError(), ERR_VIDEO_BUSY);
  mediaPlayMarkRelease();
  ASSERT_EQ(ruqVideoUnregister(RUQ_VIDEO_CB_FINISHED, playAgain), 0);
  EXPECT_EQ(ruqVideoPlay(rawPath("baseline.jpg").c_str(), 0, 0, 0, 10, 10), 0);
}

TEST_F(Video, PropertiesAndTheVolume) {
  struct Get {
    int32_t property, value, error;
  } gets[] = {{0, 256, 0}, {1, 0, 0}, {2, 0, 0}, {3, 256, 0}, {5, 1, 0}, {4, -1, ERR_PARAM}, {-1, -1, ERR_PARAM}};
  for (const Get& g : gets) {
    SCOPED_TRACE(g.property);
    EXPECT_EQ(ruqVideoGetInt(g.property), g.value);
    EXPECT_EQ(ruqVideoGetError(), g.error);
  }
  struct Set {
    int32_t value, stored;
  } sets[] = {{1000, 256}, {-5, -5}, {100, 100}, {256, 256}};
  for (const Set& s : sets) {
    EXPECT_EQ(ruqVideoSetInt(0, s.value), 0);
    EXPECT_EQ(ruqVideoGetInt(0), s.stored);
    EXPECT_EQ(videoVolume(), s.stored);
  }
  EXPECT_EQ(ruqVideoSetInt(1, 5), 1);
  EXPECT_EQ(ruqVideoGetError(), ERR_PARAM);
  EXPECT_EQ(ruqVideoGetInt(0), 256);

  // The volume keys' steps stay within 0 .. 256.
  videoVolumeAdjust(32);
  EXPECT_EQ(videoVolume(), 256);
  videoVolumeAdjust(-300);
  EXPECT_EQ(videoVolume(), 0);
  ASSERT_EQ(ruqVideoSetInt(0, -5), 0);
  videoVolumeAdjust(32);
  EXPECT_EQ(videoVolume(), 27);

  EXPECT_EQ(ruqVideoIsCodecSupported(RUQ_VIDEO_CODEC_JPEG), 1);
  EXPECT_EQ(ruqVideoIsCodecSupported(4), 0);
  EXPECT_EQ(ruqVideoIsPlaying(), 0);
  EXPECT_EQ(ruqVideoPause(), 1);
  EXPECT_EQ(ruqVideoGetError(), ERR_DATA);
  EXPECT_EQ(ruqVideoResume(), 1);
  EXPECT_EQ(ruqVideoGetError(), ERR_DATA);
}

TEST_F(Video, SwitchedOff) {
  devicesStop(SW_VIDEO);
  std::vector<uint8_t> jpeg = readData("baseline.jpg");
  EXPECT_EQ(ruqVideoGetInt(5), 0);
  EXPECT_EQ(ruqVideoGetError(), 0);
  EXPECT_EQ(ruqVideoGetInt(0), -1);
  EXPECT_EQ(ruqVideoGetError(), ERR_UNAVAIL);
  EXPECT_EQ(ruqVideoIsCodecSupported(RUQ_VIDEO_CODEC_JPEG), 0);
  EXPECT_EQ(ruqVideoGetError(), ERR_UNAVAIL);
  EXPECT_EQ(ruqVideoSetInt(0, 10), 1);
  EXPECT_EQ(ruqVideoGetError(), ERR_UNAVAIL);
  EXPECT_EQ(ruqVideoPlay(rawPath("baseline.jpg").c_str(), 0, 0, 0, 10, 10), 1);
  EXPECT_EQ(ruqVideoGetError(), ERR_UNAVAIL);
  EXPECT_EQ(ruqVideoPlayFromBuffer(jpeg.data(), int32_t(jpeg.size()), 0, 0, 0, 10, 10), 1);
  EXPECT_EQ(ruqVideoGetError(), ERR_UNAVAIL);
  EXPECT_EQ(finishedCount, 0);
}

}  // namespace
