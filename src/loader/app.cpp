#include "loader/app.h"

#include <stdint.h>

#include "config/config.h"
#include "core/app_calls.h"
#include "core/device_info.h"
#include "core/error.h"
#include "core/fibre.h"
#include "core/state.h"
#include "diag/message.h"
#include "display/surface.h"
#include "loader/module.h"
#include "loader/run_queue.h"
#include "loader/watchdog.h"
#include "loader/where.h"
#include "memory/heap_check.h"

namespace {

constexpr int32_t kDefaultStackSize = 32768;
constexpr int32_t kPage = 4096;

// The fibre moduleRun runs on; the application fibre returns to it.
Fibre* mainFibre;

using Entry = void (*)(int32_t);

// The first code on the application's stack.
void applicationTrampoline(void* entry) {
  // Host calls made by the application put their frames just below the run
  // loop's, on the stack the host started on.
  fibreTable.stackSwitch.hostStack = mainFibre->savedStack;
  fibreTable.stackSwitch.hostRunning = 0;
  reinterpret_cast<Entry>(entry)(0);
  fibreExitTo(mainFibre);
}

// `setting` is the "StackSize" asked for: a stack that cannot be had is
// reported by that size, not by the 0 that a size beyond any stack becomes.
int startApplication(uintptr_t entry, int32_t stackSize, int32_t setting) {
  Fibre* application = fibreCreate(applicationTrampoline, stackSize,
                                   reinterpret_cast<void*>(entry), nullptr);
  if (!application) {
    int32_t asked = stackSize > 0 ? stackSize : setting;
    errorMessageAndBreak(
        "Out of memory creating %dk stack for game thread\n"
        "The [RUQ] setting \"StackSize\" asks for %d bytes: set it in app.yve to a positive size "
        "the device can hold (the default is %d).",
        asked / 1024, int(setting), int(kDefaultStackSize));
    return 1;
  }
  mainFibre = fibreCurrent();
  applicationReturnSet(mainFibre);
  fibreSwitch(application);
  // The application may have ended inside a host call (an exit, a crash):
  // nothing of its calls is in progress any more.
  StackSwitchState& state = fibreTable.stackSwitch;
  state.hostRunning = 0;
  state.appStack = 0;
  state.hostStack = 0;
  core.currentFunction = nullptr;
  return 0;
}

}  // namespace

int32_t applicationStackSize(int32_t setting) {
  int64_t rounded = (int64_t(setting) + kPage - 1) / kPage * kPage;
  return setting > 0 && rounded <= INT32_MAX ? int32_t(rounded) : 0;
}

int applicationRun(uintptr_t entry) {
  if (entry == 0) return 1;
  core.appLoadAddress = entry;
  loader.runCounter++;
  errorEnableForApp();
  surfaceClear(0);
  ruqDeviceYield(1);
  int32_t stackSetting = configGetRuqInt("StackSize", kDefaultStackSize);
  int32_t autoStop = configGetRuqInt("AutoStop", -1);
  if (autoStop >= 0) deviceAutoStopArm(autoStop);

  watchdogArm();
  heapCheckSetSites(&moduleHeapSites);
  __atomic_store_n(&core.appRunning, uint8_t(1), __ATOMIC_RELAXED);
  int result = startApplication(entry, applicationStackSize(stackSetting), stackSetting);
  __atomic_store_n(&core.appRunning, uint8_t(0), __ATOMIC_RELAXED);
  watchdogDisarm();
  // While the module's names are still at hand for the report.
  heapCheckAll();
  errorDisableForApp();
  return result;
}

int moduleRun(ModuleDescriptor* module) { return applicationRun(moduleEntry(module)); }
