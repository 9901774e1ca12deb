// Accelerometer: three smoothed acceleration readings.
#ifndef RUQ_ACCELEROMETER_H
#define RUQ_ACCELEROMETER_H

#include "types.h"
#include "errors.h"

RUQ_EXTERN_C_BEGIN

enum {
  RUQ_ACCELEROMETER_PROP_AVAILABLE = 0  // 1 while the device is switched on
};

int32_t ruqAccelerometerGetInt(int32_t property);
int32_t ruqAccelerometerGetX(void);
int32_t ruqAccelerometerGetY(void);
int32_t ruqAccelerometerGetZ(void);
// 0 once readings are handed out; they start from a device lying flat
// (0, 0, -1000).
int32_t ruqAccelerometerStart(void);
void ruqAccelerometerStop(void);

RUQ_EXTERN_C_END

#endif
