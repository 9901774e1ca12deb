// Vibration requests (recorded; this platform drives no motor).
#ifndef RUQ_VIBRA_H
#define RUQ_VIBRA_H

#include "types.h"
#include "errors.h"

RUQ_EXTERN_C_BEGIN

enum {
  RUQ_VIBRA_PROP_AVAILABLE = 0,
  RUQ_VIBRA_PROP_ENABLED = 1,
  RUQ_VIBRA_PROP_MIN_AMPLITUDE = 2
};

enum {
  ERR_VIBRA_REFUSED = 1000  // amplitude below the minimum, or vibration switched off
};

int32_t ruqVibraGetInt(int32_t property);
int32_t ruqVibraSetInt(int32_t property, int32_t value);
void ruqVibraStop(void);
int32_t ruqVibraVibrate(int32_t amplitude, int32_t durationMs);

RUQ_EXTERN_C_END

#endif
