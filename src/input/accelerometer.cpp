// The Accelerometer device: three smoothed readings made from the axes of the
// joystick the platform presents the sensor as.
#include "input/accelerometer.h"

#include <ruq/accelerometer.h>

#include "config/config.h"
#include "core/error.h"
#include "core/state.h"
#include "input/screen.h"

namespace {

// Keeps one smoothed reading of three axes and hands it out through the C entry points. Raw
// samples arrive in accelUpdate, where accelStep turns, scales and damps them into the shared
// state; the getters return that state once ruqAccelerometerStart has set the started flag. The
// sensor counts as absent at first, so accelSetPresent(1) or accelSetProbe has to come before
// accelStart for the start to succeed.
constexpr uint32_t ONCE_ACCELEROMETER = 27;
constexpr int32_t kPlatformScale = 3;
constexpr int32_t kDampingMax = 99;
constexpr int32_t kFlatZ = -1000;

struct AccelState {
  AccelReading reading;
  int32_t damping;
  int32_t scale;
  int32_t rotationOffset;
  uint8_t started;
};
AccelState accel;

// Outlives the device. Opening the joysticks to find the sensor costs every
// game's start, so where the platform can find it later the device starts
// without knowing and the first question a game asks finds out.
enum class Sensor : uint8_t { Absent, Present, Unknown };
Sensor platformSensor = Sensor::Absent;
int (*sensorProbe)() = nullptr;

bool sensorPresent() {
  // The answer replaces Unknown, so the probe runs at most once for each accelSetProbe. Without a
  // probe the sensor counts as absent.
  if (platformSensor == Sensor::Unknown)
    platformSensor = sensorProbe && sensorProbe() ? Sensor::Present : Sensor::Absent;
  return platformSensor == Sensor::Present;
}

// The switch is tested first, so a question about a disabled device does not run the probe.
bool accelOn() { return deviceEnabled(SW_ACCELEROMETER) != 0 && sensorPresent(); }

// The platform's sensor operations: the joystick is all there is.
int platformInit() {
  // Unknown passes here, which lets the device start before the probe has run.
  if (platformSensor == Sensor::Absent) return 1;
  accel.scale = kPlatformScale;
  return 0;
}
int platformStart() { return sensorPresent() ? 0 : 1; }

int32_t clampDamping(int32_t value) {
  if (value < 0) return 0;
  return value > kDampingMax ? kDampingMax : value;
}

int accelStart() {
  stateOnceInit(ONCE_ACCELEROMETER, &accel, sizeof accel);
  if (platformInit() != 0) {
    stateOnceClear(ONCE_ACCELEROMETER);
    return 1;
  }
  accel.damping = clampDamping(configGetRuqInt("AccelDampingFactor", accel.damping));
  // platformInit has just set the fallback of 3 percent, which turns a raw 32767 into 3 * 32767 /
  // 100 = 983.
  accel.scale = configGetRuqInt("AccelScaleFactor", accel.scale);
  return 0;
}

void accelStop() { stateOnceClear(ONCE_ACCELEROMETER); }

// Weighted mean in which damping is the old reading's share in percent: going from 0 towards 1000
// at 80, the first step gives 200 and the next 360. The cap of 99 leaves a new sample at least 1
// percent; at 100 the reading would never move.
int32_t damp(int32_t old, int32_t value, int32_t damping) {
  // 64-bit: a large scale factor must not wrap the products.
  return int32_t((int64_t(old) * damping + int64_t(100 - damping) * value) / 100);
}

int32_t scaled(int32_t value, int32_t scale) { return int32_t(int64_t(scale) * value / 100); }

int32_t reading(int32_t value) {
  if (!accelOn()) {
    errorSet(DEV_ACCELEROMETER, ERR_UNAVAIL, SEV_FAILURE);
    return 0;
  }
  // A stopped device reads 0 without an error, unlike an unavailable one.
  return accel.started ? value : 0;
}

}  // namespace

const Device accelerometerDevice = {
    .name = "Accelerometer",
    .switchBit = SW_ACCELEROMETER,
    .onFailure = StartFailure::Optional,
    .start = accelStart,
    .stop = accelStop,
};

void accelSetPresent(int present) { platformSensor = present ? Sensor::Present : Sensor::Absent; }

void accelSetProbe(int (*probe)()) {
  sensorProbe = probe;
  platformSensor = Sensor::Unknown;
}

AccelReading accelStep(AccelReading reading, AccelReading sample, int32_t rotation, int32_t scale,
                       int32_t damping) {
  AccelReading turned;
  switch (rotation & 3) {
    case 1:
      turned = {-sample.y, sample.x, sample.z};
      break;
    case 2:
      turned = {-sample.x, -sample.y, sample.z};
      break;
    case 3:
      turned = {sample.y, -sample.x, sample.z};
      break;
    default:
      turned = sample;
      break;
  }
  // Damping comes last, so after a rotation change the old reading, still turned the old way,
  // fades out at the damping rate.
  if (scale != 0) turned = {scaled(turned.x, scale), scaled(turned.y, scale), scaled(turned.z, scale)};
  return {damp(reading.x, turned.x, damping), damp(reading.y, turned.y, damping),
          damp(reading.z, turned.z, damping)};
}

void accelUpdate(int32_t x, int32_t y, int32_t z) {
  if (!accelOn()) return;
  // A negative remainder still picks a valid case, because accelStep masks it: -1 & 3 is 3.
  int32_t rotation = (inputScreen().rotation() + accel.rotationOffset) % 4;
  accel.reading = accelStep(accel.reading, {x, y, z}, rotation, accel.scale, accel.damping);
}

extern "C" int32_t ruqAccelerometerGetInt(int32_t property) {
  if (property == RUQ_ACCELEROMETER_PROP_AVAILABLE) return accelOn() ? 1 : 0;
  // The platform's own properties: none beyond presence.
  errorSet(DEV_ACCELEROMETER, ERR_PARAM, SEV_FAILURE);
  return -1;
}

extern "C" int32_t ruqAccelerometerGetX(void) { return reading(accel.reading.x); }
extern "C" int32_t ruqAccelerometerGetY(void) { return reading(accel.reading.y); }
extern "C" int32_t ruqAccelerometerGetZ(void) { return reading(accel.reading.z); }

extern "C" int32_t ruqAccelerometerStart(void) {
  if (!accelOn()) {
    errorSet(DEV_ACCELEROMETER, ERR_UNAVAIL, SEV_FAILURE);
    return 1;
  }
  // Smoothing restarts from this fixed reading. accelUpdate does not look at started, so samples
  // taken while stopped would otherwise show through.
  accel.reading = {0, 0, kFlatZ};
  int result = platformStart();
  if (result != 0) return result;
  accel.started = 1;
  return 0;
}

extern "C" void ruqAccelerometerStop(void) {
  if (!accelOn()) {
    errorSet(DEV_ACCELEROMETER, ERR_UNAVAIL, SEV_FAILURE);
    return;
  }
  accel.started = 0;
}
