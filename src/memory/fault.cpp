// Allocation failure injection: one countdown shared by every allocator. The
// audio and network threads allocate too, so the count is atomic.
#include "memory/fault.h"

#include <atomic>

namespace {

// Numbers allocations while armed and makes the chosen one fail, and optionally those after it.
// Arming resets the shared atomics and publishes the target last; allocating threads load that
// target first.
std::atomic<long> armedAt{0};
std::atomic<bool> failOnward{false};
std::atomic<long> seen{0};
std::atomic<bool> fired{false};
std::atomic<intptr_t> firedSite{0};

}  // namespace

bool faultAllocationFails(const void* caller) {
  const long failAt = armedAt.load(std::memory_order_acquire);
  if (failAt == 0) return false;
  // fetch_add returns the old value, so adding 1 gives each caller its own number: with failAt 3,
  // calls 1 and 2 pass, 3 fires, and 4 onward follow failOnward.
  const long count = seen.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (count < failAt) return false;
  if (count > failAt) return failOnward.load(std::memory_order_relaxed);
  firedSite.store(reinterpret_cast<intptr_t>(caller) - reinterpret_cast<intptr_t>(&faultArm),
                  std::memory_order_relaxed);
  // Stored after the site with release order, so a thread that sees faultFired return true can
  // read the site.
  fired.store(true, std::memory_order_release);
  return true;
}

void faultArm(long failAt, bool fromThereOn) {
  armedAt.store(0, std::memory_order_release);
  failOnward.store(fromThereOn, std::memory_order_relaxed);
  seen.store(0, std::memory_order_relaxed);
  fired.store(false, std::memory_order_relaxed);
  firedSite.store(0, std::memory_order_relaxed);
  armedAt.store(failAt, std::memory_order_release);
}

void faultDisarm() { armedAt.store(0, std::memory_order_release); }
long faultAllocationsSeen() { return seen.load(std::memory_order_acquire); }
bool faultFired() { return fired.load(std::memory_order_acquire); }
intptr_t faultFiredSite() { return firedSite.load(std::memory_order_relaxed); }
