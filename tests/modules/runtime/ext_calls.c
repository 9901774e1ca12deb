// Calls across the stack switch through the test extension, in both
// directions: seven arguments into the host and back, callbacks dispatched
// at once and queued for the yield, each running on the module's own stack
// with its data. Built as ARM and as Thumb code. The configuration says
// whether stacks are switched ([test] switching, default 1).
#include <string.h>

#include <ruq/ruq.h>

#include "ruqtest.h"

static ruqExtTestTable test;
static uintptr_t stackTop;   // a local of main: the module's stack lies below it
static const int32_t kStackRoom = 64 * 1024;

static uint32_t extensionHash(const char* name) {
  uint32_t hash = 5381;
  for (; *name; ++name) {
    unsigned char c = (unsigned char)*name;
    if (c >= 'A' && c <= 'Z') c = (unsigned char)(c - 'A' + 'a');
    hash = hash * 33 + c;
  }
  return hash;
}

static int onOwnStack(const void* local) {
  uintptr_t at = (uintptr_t)local;
  return at < stackTop && stackTop - at < (uintptr_t)kStackRoom;
}

// Called back by the checked call with the seven words it was given.
static int64_t seven(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g) {
  volatile int local = 0;
  RUQ_CHECK(onOwnStack((const void*)&local));
  int32_t words[7] = {a, b, c, d, e, f, g};
  for (int i = 1; i < 7; i++) RUQ_CHECK_EQ(words[i], a + i);
  return ((int64_t)g << 32) | (uint32_t)(a * 1000 + d);
}

struct Seen {
  int calls;
  char text[32];
  const void* data;
  int onStack;
};
static struct Seen seen;

static int32_t onRaised(void* systemData, void* userData) {
  volatile int local = 0;
  struct Seen* s = (struct Seen*)userData;
  s->calls++;
  s->data = systemData;
  s->onStack = onOwnStack((const void*)&local);
  strncpy(s->text, (const char*)systemData, sizeof s->text - 1);
  return 40 + s->calls;
}

static int32_t onQuit(void* systemData, void* userData) {
  volatile int local = 0;
  (void)systemData;
  *(int*)userData = onOwnStack((const void*)&local) ? 1 : -1;
  return 0;
}

int main(void) {
  volatile int top = 0;
  stackTop = (uintptr_t)&top;
  int32_t switching = 1;
  ruqConfigGetInt("test", "switching", &switching);

  if (!RUQ_CHECK_EQ(ruqExtGet(RUQ_EXT_TEST, &test, sizeof test), 0)) return ruqTestExit();
  RUQ_CHECK_EQ(test.returnZero(), 0);

  // Entry points are made once per host function.
  ruqExtTestTable again;
  RUQ_CHECK_EQ(ruqExtGet("RUQEXTTEST", &again, sizeof again), 0);
  RUQ_CHECK(memcmp(&test, &again, sizeof test) == 0);
  // With switching they lie in the entry area behind the module's image;
  // without it they are the host's functions themselves, far from it.
  uintptr_t distance = (uintptr_t)test.returnZero - (uintptr_t)&main;
  if (switching) {
    RUQ_CHECK(distance < 0x100000);
  } else {
    RUQ_CHECK(distance >= 0x100000);
  }

  // Seven words both ways, and the two refusals.
  int64_t back = test.checkedCall((void*)seven, 11, 12, 13, 14, 15, 16, 17);
  RUQ_CHECK_EQ(back, ((int64_t)17 << 32) | (11 * 1000 + 14));
  RUQ_CHECK_EQ(test.checkedCall((void*)seven, 11, 12, 13, 14, 15, 16, 18), -3);
  RUQ_CHECK_EQ(test.checkedCall((void*)seven, 11, 12, 13, 99, 15, 16, 17), -3);
  RUQ_CHECK_EQ(test.checkedCall(0, 1, 2, 3, 4, 5, 6, 7), -2);

  // Callbacks of the extension: raised through the queue with a copy of the
  // data, delivered by the yield.
  RUQ_CHECK_EQ(test.registerCallback(0, onRaised, &seen), 0);
  RUQ_CHECK_EQ(test.registerCallback(0, onRaised, &seen), 1);
  RUQ_CHECK_EQ(test.getError(), 3);
  char text[] = "queued data";
  RUQ_CHECK_EQ(test.raise(text, sizeof text), 0);
  strcpy(text, "changed");
  RUQ_CHECK_EQ(seen.calls, 0);
  ruqDeviceYield(10);  // long enough for a full yield, which delivers the queue
  RUQ_CHECK_EQ(seen.calls, 1);
  RUQ_CHECK_STR(seen.text, "queued data");
  RUQ_CHECK(seen.data != (const void*)text);
  RUQ_CHECK(seen.onStack);

  // Dispatched at once, with the module's own pointer.
  uint32_t hash = extensionHash(RUQ_EXT_TEST);
  int32_t result = 0;
  RUQ_CHECK_EQ(test.dispatch(hash, 0, text, &result, 0, 0), 0);
  RUQ_CHECK_EQ(result, 42);
  RUQ_CHECK(seen.data == (const void*)text);
  RUQ_CHECK(seen.onStack);
  // Queued without a copy: the pointer itself arrives.
  RUQ_CHECK_EQ(test.queue(hash, 0, text, 0, 0, 0, 0, 0), 0);
  test.processQueue();
  RUQ_CHECK_EQ(seen.calls, 3);
  RUQ_CHECK(seen.data == (const void*)text);
  RUQ_CHECK_STR(seen.text, "changed");
  RUQ_CHECK_EQ(test.unregisterCallback(0, onRaised), 0);

  // A device callback raised by a host function, on the module's stack.
  int quitSeen = 0;
  RUQ_CHECK_EQ(ruqDeviceRegister(RUQ_DEVICE_CB_QUIT, onQuit, &quitSeen), 0);
  ruqDeviceRequestQuit();
  RUQ_CHECK_EQ(quitSeen, 1);
  RUQ_CHECK_EQ(ruqDeviceQuitRequested(), 1);
  return ruqTestExit();
}
