// The Vibra and Camera devices: what they answer, what they refuse and how
// they behave switched off.
#include <gtest/gtest.h>

#include <ruq/camera.h>
#include <ruq/vibra.h>

#include "core/device.h"
#include "core/error.h"
#include "core/timer.h"
#include "media/vibra.h"

namespace {

// Each test gets freshly started devices, with the error reports the slots are checked against
// enabled after the start and disabled before the stop.
class SmallDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed start skips the test body, but googletest still runs TearDown.
    ASSERT_EQ(devicesStart(SW_ERROR | SW_CALLBACKS | SW_CONFIG | SW_TIMER | SW_VIBRA | SW_CAMERA), 0);
    errorEnableForApp();
  }
  void TearDown() override {
    errorDisableForApp();
    devicesStop(DEVICES_ALL);
  }
};

TEST_F(SmallDevices, VibrationIsRecordedUntilStopped) {
  for (int32_t amplitude : {0, 1, 100, 0x7FFFFFFF}) {
    int64_t before = timerNow();
    EXPECT_EQ(ruqVibraVibrate(amplitude, 500), 0);
    int64_t after = timerNow();
    EXPECT_EQ(ruqVibraGetError(), 0);
    // The call reads the clock somewhere between the two readings, so the end time is only known
    // as a range: with before at 1000 and after at 1002, anything from 1500 to 1502 passes.
    EXPECT_GE(vibraEndTime(), before + 500);
    EXPECT_LE(vibraEndTime(), after + 500);
  }
  ruqVibraStop();
  EXPECT_EQ(ruqVibraGetError(), 0);
  EXPECT_EQ(vibraEndTime(), 0);

  // Below the minimum amplitude (0): refused, an expected condition.
  EXPECT_EQ(ruqVibraVibrate(-1, 500), 1);
  EXPECT_EQ(ruqVibraGetError(), ERR_VIBRA_REFUSED);
  EXPECT_EQ(vibraEndTime(), 0);
}

TEST_F(SmallDevices, VibraProperties) {
  struct Get {
    int32_t property, value, error;
  } gets[] = {{0, 1, 0}, {1, 1, 0}, {2, 0, 0}, {3, -1, ERR_PARAM}, {-1, -1, ERR_PARAM}};
  // An unknown property answers -1 and reports, so the 0 of property 2 is a real value.
  for (const Get& g : gets) {
    SCOPED_TRACE(g.property);
    EXPECT_EQ(ruqVibraGetInt(g.property), g.value);
    EXPECT_EQ(ruqVibraGetError(), g.error);
  }
  struct Set {
    int32_t property, error;
  } sets[] = {{1, ERR_UNAVAIL}, {2, ERR_UNAVAIL}, {0, ERR_PARAM}, {3, ERR_PARAM}};
  // Property 0 can be read, yet setting it reports ERR_PARAM like the unknown 3, while 1 and 2
  // report ERR_UNAVAIL.
  for (const Set& s : sets) {
    SCOPED_TRACE(s.property);
    EXPECT_EQ(ruqVibraSetInt(s.property, 0), 1);
    EXPECT_EQ(ruqVibraGetError(), s.error);
  }
  // The refused write of 0 left the value at 1.
  EXPECT_EQ(ruqVibraGetInt(1), 1);
}

TEST_F(SmallDevices, VibraSwitchedOff) {
  devicesStop(SW_VIBRA);
  EXPECT_EQ(ruqVibraGetInt(0), 0);
  EXPECT_EQ(ruqVibraVibrate(10, 500), 1);
  // Vibrate also returns 1 for a bad amplitude; only the error tells the two apart.
  EXPECT_EQ(ruqVibraGetError(), ERR_UNAVAIL);
  ruqVibraStop();
  EXPECT_EQ(ruqVibraGetError(), ERR_UNAVAIL);
}

TEST_F(SmallDevices, CameraNeverStarts) {
  EXPECT_EQ(ruqCameraGetInt(0), 0);
  EXPECT_EQ(ruqCameraGetInt(1), 0);
  EXPECT_EQ(ruqCameraGetError(), 0);
  for (int32_t property : {2, -1}) {
    EXPECT_EQ(ruqCameraGetInt(property), -1);
    EXPECT_EQ(ruqCameraGetError(), ERR_PARAM);
  }

  // Valid modes fail without a word: the error recorded before stays.
  EXPECT_EQ(ruqCameraGetInt(7), -1);
  // The ERR_PARAM left unread by property 7 must survive these calls.
  for (int32_t mode : {0, 1, 2}) EXPECT_EQ(ruqCameraStart(mode), 1);
  EXPECT_EQ(ruqCameraGetError(), ERR_PARAM);
  // Reading the error cleared it, so the next loop starts from 0 and shows that valid modes record
  // nothing themselves.
  EXPECT_EQ(ruqCameraGetError(), 0);
  for (int32_t mode : {0, 1, 2}) EXPECT_EQ(ruqCameraStart(mode), 1);
  EXPECT_EQ(ruqCameraGetError(), 0);
  for (int32_t mode : {3, -1}) {
    EXPECT_EQ(ruqCameraStart(mode), 1);
    EXPECT_EQ(ruqCameraGetError(), ERR_PARAM);
  }
  EXPECT_EQ(ruqCameraStop(), 0);
  EXPECT_EQ(ruqCameraGetError(), 0);
}

TEST_F(SmallDevices, CameraSwitchedOff) {
  devicesStop(SW_CAMERA);
  // Property 0 reads 0 with the device on as well, so only start and stop reveal that it is off.
  EXPECT_EQ(ruqCameraGetInt(0), 0);
  EXPECT_EQ(ruqCameraGetError(), 0);
  EXPECT_EQ(ruqCameraStart(0), 1);
  EXPECT_EQ(ruqCameraGetError(), ERR_UNAVAIL);
  EXPECT_EQ(ruqCameraStop(), 1);
  EXPECT_EQ(ruqCameraGetError(), ERR_UNAVAIL);
}

}  // namespace
