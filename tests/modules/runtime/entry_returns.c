// A module whose entry point simply returns: no C library start-up, no exit
// call. The host ends it like any other module; the exit code it set on the
// way (41 when the entry was called with 0) is the module's exit code.
#include <ruq/debug.h>
#include <ruq/device.h>

void entryThatReturns(int zero) {
  ruqDebugTraceLine(zero == 0 ? "entry: called with 0, returning" : "entry: called with something else");
  ruqDeviceSetInt(RUQ_DEVICE_PROP_EXIT_CODE, zero == 0 ? 41 : 1);
}

// The SDK's start-up code, linked into every module, refers to main; this
// module's entry point is entryThatReturns instead, so main never runs.
int main(void) { return 99; }
