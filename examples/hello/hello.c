// The smallest module: says hello on the console, tells what it runs on, and
// ends with exit code 7 so a caller can see that it ran to the end.
#include <stdio.h>

#include <ruq/ruq.h>

int main(void) {
  ruqDebugTraceLine("Hello from a Zolvane module");
  printf("running on runtime interface %s, host %s, architecture %s\n",
         ruqDeviceGetString(RUQ_DEVICE_STR_RUNTIME_VERSION), ruqDeviceGetString(RUQ_DEVICE_STR_HOST_VERSION),
         ruqDeviceGetString(RUQ_DEVICE_STR_ARCH));
  printf("goodbye, exit code 7\n");
  return 7;
}
