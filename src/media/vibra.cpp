// The Vibra device: vibration requests are checked and recorded; this
// platform has no motor to drive.
#include <ruq/vibra.h>

#include "core/device.h"
#include "core/error.h"
#include "core/state.h"
#include "core/timer.h"
#include "media/vibra.h"

namespace {

// Keeps one shared record for a vibration device that only notes requests. The start and stop
// hooks bracket the record's life, vibrate and stop requests test the device switch before
// changing the end time, and the rest of the host reads that time through vibraEndTime. Refusals
// go to errorSet.
constexpr uint32_t ONCE_VIBRA = 17;

struct VibraState {
  int64_t endTime;  // host time at which the current vibration ends; 0: none
  int32_t minimumAmplitude;
  uint8_t enabled;
};
VibraState vibra;

bool vibraOn() { return deviceEnabled(SW_VIBRA) != 0; }

int vibraStart() {
  // Must be read before stateOnceInit, so that it still tells a first start from a repeated one;
  // only a first start switches enabled on.
  bool fresh = !stateOnceIsSet(ONCE_VIBRA);
  stateOnceInit(ONCE_VIBRA, &vibra, sizeof vibra);
  if (fresh) vibra.enabled = 1;
  return 0;
}

void vibraStop() { stateOnceClear(ONCE_VIBRA); }

}  // namespace

const Device vibraDevice = {
    .name = "Vibra",
    .switchBit = SW_VIBRA,
    .onFailure = StartFailure::Optional,
    .start = vibraStart,
    .stop = vibraStop,
};

int64_t vibraEndTime() { return vibra.endTime; }

extern "C" int32_t ruqVibraGetInt(int32_t property) {
  switch (property) {
    case RUQ_VIBRA_PROP_AVAILABLE:
      return vibraOn() ? 1 : 0;
    case RUQ_VIBRA_PROP_ENABLED:
      return vibra.enabled;
    case RUQ_VIBRA_PROP_MIN_AMPLITUDE:
      return vibra.minimumAmplitude;
    default:
      errorSet(DEV_VIBRA, ERR_PARAM, SEV_MISUSE);
      return -1;
  }
}

// The platform lets neither setting be changed.
extern "C" int32_t ruqVibraSetInt(int32_t property, int32_t) {
  if (property == RUQ_VIBRA_PROP_ENABLED || property == RUQ_VIBRA_PROP_MIN_AMPLITUDE) {
    errorSet(DEV_VIBRA, ERR_UNAVAIL, SEV_FAILURE);
  } else {
    errorSet(DEV_VIBRA, ERR_PARAM, SEV_MISUSE);
  }
  return 1;
}

extern "C" void ruqVibraStop(void) {
  if (!vibraOn()) {
    errorSet(DEV_VIBRA, ERR_UNAVAIL, SEV_FAILURE);
    return;
  }
  vibra.endTime = 0;
}

extern "C" int32_t ruqVibraVibrate(int32_t amplitude, int32_t durationMs) {
  if (!vibraOn()) {
    errorSet(DEV_VIBRA, ERR_UNAVAIL, SEV_FAILURE);
    return 1;
  }
  // An amplitude equal to the minimum is accepted; a refusal leaves an earlier end time untouched.
  if (amplitude < vibra.minimumAmplitude || !vibra.enabled) {
    errorSet(DEV_VIBRA, ERR_VIBRA_REFUSED, SEV_EXPECTED);
    return 1;
  }
  // Replaces the previous end time instead of adding to it: at host time 5000, a request for 200
  // stores 5200. Nothing here resets it once that time passes.
  vibra.endTime = timerNow() + durationMs;
  return 0;
}
