#include "core/thread_fault.h"

namespace {

// Initial-exec storage of the executable: read from a signal handler
// without the allocation a first access of dynamic thread storage may make.
__thread FaultRecovery* recoveryPoint;

void (*volatile pendingWork)();

}  // namespace

FaultRecovery* faultRecoveryCurrent() { return recoveryPoint; }

void faultRecoverySet(FaultRecovery* recovery) { recoveryPoint = recovery; }

void faultPendingPost(void (*work)()) {
  void (*expected)() = nullptr;
  __atomic_compare_exchange_n(&pendingWork, &expected, work, false, __ATOMIC_RELEASE, __ATOMIC_RELAXED);
}

void faultPendingRun() {
  if (!__atomic_load_n(&pendingWork, __ATOMIC_ACQUIRE)) return;
  void (*work)() = __atomic_exchange_n(&pendingWork, static_cast<void (*)()>(nullptr), __ATOMIC_ACQUIRE);
  if (work) work();
}

bool faultPendingTake() {
  return __atomic_exchange_n(&pendingWork, static_cast<void (*)()>(nullptr), __ATOMIC_ACQUIRE) != nullptr;
}
