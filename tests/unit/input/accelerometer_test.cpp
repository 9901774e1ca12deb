/*
 * Checks how the accelerometer turns samples into readings, first as the bare arithmetic of
 * accelStep and then through the started device. In the device tests startWith applies the
 * settings, ruqAccelerometerStart opens the readings to the game, accelUpdate feeds one sample and
 * the getters show the result. Whether a sensor exists is set apart from the settings, with
 * accelSetPresent or accelSetProbe, and is settled before startWith runs.
 */
#include <ruq/accelerometer.h>

#include "input/accelerometer.h"
#include "input_fixture.h"

namespace {

class Accelerometer : public InputTest {
 protected:
  void SetUp() override {
    // Presence outlives the fixture object, so it is set before the devices start and taken back
    // in TearDown after they have stopped.
    accelSetPresent(1);
    InputTest::SetUp();
  }
  void TearDown() override {
    InputTest::TearDown();
    accelSetPresent(0);
  }
  // Replaces the keyboard and pointer that InputTest::SetUp started, since start first stops every
  // device.
  void startWith(const std::string& settings) { start(settings, SW_ACCELEROMETER); }
};

// Rotation 1 maps (x, y) to (-y, x), 2 to (-x, -y) and 3 to (y, -x); z stays. Scale is a
// percentage, with 0 leaving the sample as it is. Damping is the percentage of the old reading
// that is kept: at 99 an old 100 with a sample of 0 gives 99, while an old 0 with a sample of 100
// gives 1. In the last row 32767 * 1000000 does not fit 32 bits, though the result, half of
// 327670000, does.
TEST(AccelStep, TurnsScalesAndDamps) {
  struct Case {
    AccelReading reading, sample;
    int32_t rotation, scale, damping;
    AccelReading expected;
  } const cases[] = {
      {{0, 0, 0}, {100, 200, 300}, 0, 0, 0, {100, 200, 300}},
      {{0, 0, 0}, {100, 200, 300}, 1, 0, 0, {-200, 100, 300}},
      {{0, 0, 0}, {100, 200, 300}, 2, 0, 0, {-100, -200, 300}},
      {{0, 0, 0}, {100, 200, 300}, 3, 0, 0, {200, -100, 300}},
      {{0, 0, 0}, {1000, -1000, 33}, 0, 3, 0, {30, -30, 0}},  // truncating toward zero
      {{0, 0, 0}, {-50, 50, 0}, 0, 150, 0, {-75, 75, 0}},
      {{0, 0, -1000}, {0, 0, 0}, 0, 0, 50, {0, 0, -500}},
      {{100, -100, 0}, {0, 0, 0}, 0, 0, 99, {99, -99, 0}},
      {{0, 0, 0}, {100, -100, 0}, 0, 0, 99, {1, -1, 0}},
      {{0, 0, 0}, {32767, 32767, 32767}, 0, 1000000, 50, {163835000, 163835000, 163835000}},
  };
  for (const Case& c : cases) {
    AccelReading got = accelStep(c.reading, c.sample, c.rotation, c.scale, c.damping);
    EXPECT_EQ(got.x, c.expected.x) << "r" << c.rotation << " scale " << c.scale << " damping " << c.damping;
    EXPECT_EQ(got.y, c.expected.y) << "r" << c.rotation << " scale " << c.scale << " damping " << c.damping;
    EXPECT_EQ(got.z, c.expected.z) << "r" << c.rotation << " scale " << c.scale << " damping " << c.damping;
  }
}

TEST_F(Accelerometer, DampingFromRest) {
  startWith("AccelDampingFactor = 50\nAccelScaleFactor = 0\n");
  EXPECT_EQ(ruqAccelerometerGetZ(), 0) << "no reading before the start";
  ASSERT_EQ(ruqAccelerometerStart(), 0);
  EXPECT_EQ(ruqAccelerometerGetZ(), -1000);
  // The start leaves z at -1000, and at damping 50 each zero sample halves it.
  for (int32_t expected : {-500, -250, -125}) {
    accelUpdate(0, 0, 0);
    EXPECT_EQ(ruqAccelerometerGetZ(), expected);
  }
  ruqAccelerometerStop();
  // After a stop the reading is 0 without an error, unlike the reading of a device that has no
  // sensor.
  EXPECT_EQ(ruqAccelerometerGetZ(), 0);
  EXPECT_EQ(ruqAccelerometerGetError(), ERR_NONE);
}

TEST_F(Accelerometer, SettingsAndTheScreensRotation) {
  struct Case {
    const char* settings;
    int32_t rotation;
    int32_t x, y, z;
  } const cases[] = {
      // From (0, 0, -1000) with the sample (100, 0, 0).
      {"AccelScaleFactor = 0\n", 1, 0, 100, 0},
      {"AccelScaleFactor = 0\n", 0, 100, 0, 0},
      {"", 0, 3, 0, 0},  // the platform's scale of 3 %
      {"AccelScaleFactor = 0\nAccelDampingFactor = 150\n", 0, 1, 0, -990},  // as 99
      {"AccelScaleFactor = 0\nAccelDampingFactor = -5\n", 0, 100, 0, 0},   // as 0
  };
  // Damping 150 is held to 99, so x is 100 * 1 / 100 = 1 and z is -1000 * 99 / 100 = -990. In the
  // rows without damping one sample leaves nothing of the resting -1000.
  for (const Case& c : cases) {
    startWith(c.settings);
    // Set only after the device has started, and the readings must still follow it.
    TestScreen::rotationValue = c.rotation;
    ASSERT_EQ(ruqAccelerometerStart(), 0);
    accelUpdate(100, 0, 0);
    EXPECT_EQ(ruqAccelerometerGetX(), c.x) << c.settings << "r" << c.rotation;
    EXPECT_EQ(ruqAccelerometerGetY(), c.y) << c.settings << "r" << c.rotation;
    EXPECT_EQ(ruqAccelerometerGetZ(), c.z) << c.settings << "r" << c.rotation;
  }
}

TEST_F(Accelerometer, WithoutTheJoystickTheDeviceStaysOff) {
  accelSetPresent(0);
  startWith("");
  // Availability may be asked without a sensor, so it answers 0 and raises no error; starting and
  // reading do raise one.
  EXPECT_EQ(ruqAccelerometerGetInt(RUQ_ACCELEROMETER_PROP_AVAILABLE), 0);
  EXPECT_EQ(ruqAccelerometerGetError(), ERR_NONE);
  EXPECT_NE(ruqAccelerometerStart(), 0);
  EXPECT_EQ(ruqAccelerometerGetError(), ERR_UNAVAIL);
  for (auto reading : {ruqAccelerometerGetX, ruqAccelerometerGetY, ruqAccelerometerGetZ}) {
    EXPECT_EQ(reading(), 0);
    EXPECT_EQ(ruqAccelerometerGetError(), ERR_UNAVAIL);
  }
  ruqAccelerometerStop();
  EXPECT_EQ(ruqAccelerometerGetError(), ERR_UNAVAIL);
}

TEST_F(Accelerometer, ReadingsMoveBeforeTheStartButAreHandedOutOnlyAfterIt) {
  startWith("AccelScaleFactor = 0\n");
  EXPECT_EQ(ruqAccelerometerGetInt(RUQ_ACCELEROMETER_PROP_AVAILABLE), 1);
  EXPECT_EQ(ruqAccelerometerGetInt(1), -1);
  EXPECT_EQ(ruqAccelerometerGetError(), ERR_PARAM);
  accelUpdate(5, 6, 7);
  EXPECT_EQ(ruqAccelerometerGetX(), 0);
  ASSERT_EQ(ruqAccelerometerStart(), 0);
  EXPECT_EQ(ruqAccelerometerGetX(), 0) << "the start resets the readings";
  accelUpdate(5, 6, 7);
  EXPECT_EQ(ruqAccelerometerGetX(), 5);
  EXPECT_EQ(ruqAccelerometerGetY(), 6);
  EXPECT_EQ(ruqAccelerometerGetZ(), 7);
}

// Where the platform finds the sensor only when asked, the device starts
// without it and the game's first question asks the platform, once.
int probeCalls = 0;
int probeAnswer = 0;
int countingProbe() {
  probeCalls++;
  return probeAnswer;
}

TEST_F(Accelerometer, TheSensorIsLookedForAtTheGamesFirstQuestion) {
  struct Case {
    int present;
    // started is compared with whether ruqAccelerometerStart returned nonzero, so 1 means that the
    // start was refused.
    int32_t available, started, startError;
  } const cases[] = {{1, 1, 0, ERR_NONE}, {0, 0, 1, ERR_UNAVAIL}};
  for (const Case& c : cases) {
    probeCalls = 0;
    probeAnswer = c.present;
    // Setting the probe must also drop the presence from SetUp and the answer kept from the row
    // before, or the second row would not count one call of its own.
    accelSetProbe(countingProbe);
    startWith("AccelScaleFactor = 0\n");
    EXPECT_EQ(probeCalls, 0) << "the device's start looks for no sensor";
    EXPECT_EQ(ruqAccelerometerGetInt(RUQ_ACCELEROMETER_PROP_AVAILABLE), c.available) << c.present;
    EXPECT_EQ(ruqAccelerometerGetError(), ERR_NONE) << c.present;
    EXPECT_EQ(ruqAccelerometerStart() != 0, c.started != 0) << c.present;
    EXPECT_EQ(ruqAccelerometerGetError(), c.startError) << c.present;
    accelUpdate(5, 6, 7);
    EXPECT_EQ(ruqAccelerometerGetX(), c.present ? 5 : 0) << c.present;
    EXPECT_EQ(probeCalls, 1) << "the answer is kept";
  }
}

}  // namespace
