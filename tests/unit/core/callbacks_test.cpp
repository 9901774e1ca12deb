/*
 * Exercises the callback registry, direct dispatch from it and the queue that defers a dispatch,
 * and ends with the devices' own register functions, which feed the same registry. The callbacks
 * record their calls in global lists, which the tests clear and then compare with the expected
 * order. Other threads only queue; the callbacks run on the main thread, inside
 * callbackProcessQueue, so those lists need no lock. Queueing is refused unless core.appRunning is
 * set, which the queue tests do themselves.
 */
#include <gtest/gtest.h>

#include <semaphore.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <ruq/audio.h>
#include <ruq/camera.h>
#include <ruq/debug.h>
#include <ruq/device.h>
#include <ruq/keyboard.h>
#include <ruq/surface.h>
#include <ruq/types.h>
#include <ruq/video.h>

#include "core/callbacks.h"
#include "core/device.h"
#include "core/error.h"
#include "core/state.h"

namespace {

constexpr uint32_t kDevice = DEV_KEYBOARD;
constexpr uint32_t kOther = DEV_CAMERA;
constexpr int32_t kCount = 4;

// Every call of the test callbacks, in order.
struct Call {
  std::string name;
  void* first;   // owner of an owned callback, else the system data
  void* second;  // system data of an owned callback, else the user data
  void* third;
};
std::vector<Call> calls;

template <int N>
int32_t callbackNamed(void* systemData, void* userData) {
  calls.push_back({"f" + std::to_string(N), systemData, userData, nullptr});
  // The result names the callback that gave it: callbackNamed<11> returns 111.
  return 100 + N;
}
int32_t owned(void* owner, void* systemData, void* userData) {
  calls.push_back({"owned", owner, systemData, userData});
  return 7;
}

// The cast drops the signature. A record with an owner is called with three arguments and one
// without with two, so the tests must pair `owned` with an owner and the two-argument callbacks
// with none; the compiler cannot notice a mix-up.
const void* fn(int32_t (*f)(void*, void*)) { return reinterpret_cast<const void*>(f); }
const void* fn(int32_t (*f)(void*, void*, void*)) { return reinterpret_cast<const void*>(f); }

// Makes recognisable pointer values that the tests compare but do not read through.
void* ptr(uintptr_t value) { return reinterpret_cast<void*>(value); }

class Callbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(devicesStart(SW_ERROR | SW_CALLBACKS), 0);
    errorEnableForApp();
    calls.clear();
  }
  void TearDown() override {
    // Cleared for the next test: the queue test begins by expecting a refusal because no
    // application is running.
    core.appRunning = 0;
    errorDisableForApp();
    devicesStop(DEVICES_ALL);
  }

  // The error code and severity of `device`, then cleared.
  static std::pair<int32_t, int32_t> error(uint32_t device) {
    // The severity must be read first, because errorTake clears the error it returns.
    int32_t severity = errorSeverity(device);
    return {errorTake(device), severity};
  }
  static std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const Call& call : calls) out.push_back(call.name);
    return out;
  }
  static int dispatch(uint32_t device, int32_t number, void* owner = nullptr,
                      int32_t* result = nullptr, int removeAfter = 0) {
    return callbackDispatch(device, number, ptr(0xDA7A), result, owner, removeAfter);
  }
};

using Error = std::pair<int32_t, int32_t>;

TEST_F(Callbacks, RegistrationRefusesBadArgumentsAndDuplicates) {
  EXPECT_EQ(callbackRegister(kDevice, kCount, 1, nullptr, nullptr, 0, nullptr), 1);
  EXPECT_EQ(error(kDevice), Error(ERR_PARAM, SEV_MISUSE));
  // Numbers run from 0 to count - 1. With kCount 4, number 4 is refused here and number 3 is
  // accepted below.
  EXPECT_EQ(callbackRegister(kDevice, kCount, kCount, fn(callbackNamed<1>), nullptr, 0, nullptr), 1);
  EXPECT_EQ(error(kDevice), Error(ERR_PARAM, SEV_MISUSE));

  ASSERT_EQ(callbackRegister(kDevice, kCount, 3, fn(callbackNamed<1>), ptr(1), 0, nullptr), 0);
  // User data is not part of a record's identity: the same function under the same number is a
  // duplicate even with other data, and the first data stays.
  EXPECT_EQ(callbackRegister(kDevice, kCount, 3, fn(callbackNamed<1>), ptr(2), 0, nullptr), 1);
  EXPECT_EQ(error(kDevice), Error(ERR_ALREADY, SEV_EXPECTED));
  // The same function with an owner: the device-wide record already covers it.
  EXPECT_EQ(callbackRegister(kDevice, kCount, 3, fn(callbackNamed<1>), ptr(2), 0, ptr(0x50)), 1);
  EXPECT_EQ(error(kDevice), Error(ERR_ALREADY, SEV_EXPECTED));
  // One record is left: one call, with the first user data.
  EXPECT_EQ(dispatch(kDevice, 3), 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].second, ptr(1));
  EXPECT_EQ(callbackUnregister(kDevice, kCount, 3, fn(callbackNamed<1>), nullptr), 0);
  EXPECT_EQ(callbackExists(kDevice, 3, nullptr), 0);
}

TEST_F(Callbacks, OwnersAndExclusiveRegistration) {
  void* socketA = ptr(0xA0);
  void* socketB = ptr(0xB0);
  // The argument before the owner asks for exclusive registration. It is judged per owner, so
  // socketA and socketB can both hold number 0 with the same function, while a second try for
  // socketA is a duplicate.
  ASSERT_EQ(callbackRegister(kDevice, kCount, 0, fn(owned), ptr(1), 1, socketA), 0);
  ASSERT_EQ(callbackRegister(kDevice, kCount, 0, fn(owned), ptr(2), 1, socketB), 0);
  EXPECT_EQ(callbackRegister(kDevice, kCount, 0, fn(owned), ptr(3), 1, socketA), 1);
  EXPECT_EQ(error(kDevice), Error(ERR_ALREADY, SEV_EXPECTED));
  // A device-wide record stands in the way of exclusive ones only.
  ASSERT_EQ(callbackRegister(kDevice, kCount, 1, fn(callbackNamed<1>), nullptr, 0, nullptr), 0);
  // Refused with the same code as a duplicate but with SEV_FAILURE, since the record in the way is
  // another function's. Without the exclusive flag the same registration goes through two lines
  // further on.
  EXPECT_EQ(callbackRegister(kDevice, kCount, 1, fn(owned), nullptr, 1, socketA), 1);
  EXPECT_EQ(error(kDevice), Error(ERR_ALREADY, SEV_FAILURE));
  EXPECT_EQ(callbackRegister(kDevice, kCount, 1, fn(owned), nullptr, 0, socketA), 0);

  // Asking without an owner sees device-wide records only, so the two owned ones do not count.
  EXPECT_EQ(callbackExists(kDevice, 0, nullptr), 0);
  EXPECT_EQ(callbackExists(kDevice, 0, socketB), 1);
  EXPECT_EQ(callbackExists(kDevice, 1, ptr(0xC0)), 1);  // the device-wide one

  // Owned callbacks get their owner first; another owner's are not called.
  int32_t result = 0;
  EXPECT_EQ(dispatch(kDevice, 0, socketB, &result), 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, socketB);
  EXPECT_EQ(calls[0].second, ptr(0xDA7A));
  EXPECT_EQ(calls[0].third, ptr(2));
  EXPECT_EQ(result, 7);
  // Number 0 has owned records only, so a dispatch without an owner finds nothing to call and
  // returns 1.
  EXPECT_EQ(dispatch(kDevice, 0), 1);

  callbacksRemoveOwner(kDevice, socketA);
  EXPECT_EQ(callbackExists(kDevice, 0, socketA), 0);
  EXPECT_EQ(callbackExists(kDevice, 0, socketB), 1);
  EXPECT_EQ(callbackExists(kDevice, 1, nullptr), 1);
  // With a null owner the call takes the device-wide record too, which the call for socketA had
  // left alone.
  callbacksRemoveOwner(CALLBACK_ANY_DEVICE, nullptr);
  EXPECT_EQ(callbackExists(kDevice, 1, nullptr), 0);
}

TEST_F(Callbacks, UnregistrationByNumberFunctionOwnerAndDevice) {
  void* owner = ptr(0x77);
  // Rebuilds the same five records for each case, in the order that `left` and `labels` use.
  // Clearing comes first, because records that survived the case before would be refused as
  // duplicates and keep their old place in the order.
  auto fill = [&] {
    callbacksClearAll();
    callbackRegister(kDevice, kCount, 0, fn(callbackNamed<1>), nullptr, 0, nullptr);
    callbackRegister(kDevice, kCount, 0, fn(callbackNamed<2>), nullptr, 0, nullptr);
    callbackRegister(kDevice, kCount, 2, fn(callbackNamed<1>), nullptr, 0, nullptr);
    callbackRegister(kDevice, kCount, 2, fn(owned), nullptr, 0, owner);
    callbackRegister(kOther, kCount, 0, fn(callbackNamed<1>), nullptr, 0, nullptr);
  };
  struct Case {
    const char* name;
    uint32_t device;
    int32_t number;
    const void* function;
    void* owner;
    int result;
    bool left[5];  // kDevice 0/f1, 0/f2, 2/f1, 2/owned; kOther 0/f1
  };
  // A null owner means two things. With number -1 it matches records of any owner, so the first
  // case also removes the owned one; with a single number it matches device-wide records only, so
  // "device-wide only without owner" leaves the owned one in place.
  const Case cases[] = {
      {"all numbers of a device", kDevice, -1, nullptr, nullptr, 0, {0, 0, 0, 0, 1}},
      {"all numbers of one owner", kDevice, -1, nullptr, owner, 0, {1, 1, 1, 0, 1}},
      {"all numbers of every device", CALLBACK_ANY_DEVICE, -1, nullptr, nullptr, 0, {0, 0, 0, 0, 0}},
      {"one function", kDevice, 0, fn(callbackNamed<2>), nullptr, 0, {1, 0, 1, 1, 1}},
      {"any function of a number", kDevice, 0, nullptr, nullptr, 0, {0, 0, 1, 1, 1}},
      {"exactly this owner", kDevice, 2, nullptr, owner, 0, {1, 1, 1, 0, 1}},
      {"device-wide only without owner", kDevice, 2, nullptr, nullptr, 0, {1, 1, 0, 1, 1}},
      {"a number on any device", CALLBACK_ANY_DEVICE, 0, fn(callbackNamed<1>), nullptr, 0, {0, 1, 1, 1, 0}},
      {"nothing that matches", kDevice, 1, nullptr, nullptr, 1, {1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill();
    errorTake(kDevice);
    EXPECT_EQ(callbackUnregister(c.device, kCount, c.number, c.function, c.owner), c.result);
    if (c.result) {
      EXPECT_EQ(error(kDevice), Error(ERR_NOT_FOUND, SEV_EXPECTED));
    }
    // The survivors are found by dispatching. Number 2 is dispatched with the owner, so that both
    // its device-wide and its owned record can answer. After "any function of a number", for
    // example, the calls are f1 and owned from number 2, then f1 from kOther.
    calls.clear();
    dispatch(kDevice, 0);
    dispatch(kDevice, 2, owner);
    dispatch(kOther, 0);
    std::vector<std::string> expected;
    const char* labels[] = {"f1", "f2", "f1", "owned", "f1"};
    for (int i = 0; i < 5; ++i) {
      if (c.left[i]) expected.push_back(labels[i]);
    }
    EXPECT_EQ(names(), expected);
  }
  EXPECT_EQ(callbackUnregister(kDevice, kCount, kCount, nullptr, nullptr), 1);
  EXPECT_EQ(error(kDevice), Error(ERR_PARAM, SEV_MISUSE));
  // With the callback device stopped, unregistering still returns 1 but sets no error, unlike a
  // search that finds nothing.
  devicesStop(SW_CALLBACKS);
  EXPECT_EQ(callbackUnregister(kDevice, kCount, 0, nullptr, nullptr), 1);
  EXPECT_EQ(errorTake(kDevice), ERR_NONE);
  EXPECT_EQ(dispatch(kDevice, 0), 1);
}

// Callbacks that change the registry while they are being dispatched.
int32_t registersItselfAgain(void*, void* userData) {
  calls.push_back({"again", nullptr, userData, nullptr});
  // This succeeds only if the running record has already left the registry. A one-shot dispatch
  // that removed it after the call would make this a duplicate and return 1.
  EXPECT_EQ(callbackRegister(kDevice, kCount, 1, fn(registersItselfAgain), ptr(2), 0, nullptr), 0);
  return 1;
}
int32_t removesTheNext(void*, void*) {
  calls.push_back({"remover", nullptr, nullptr, nullptr});
  // Takes away a record that the running dispatch has still to reach. In a later dispatch there is
  // nothing left to remove, and the result is ignored.
  callbackUnregister(kDevice, kCount, 1, fn(callbackNamed<9>), nullptr);
  return 2;
}

TEST_F(Callbacks, DispatchRunsCopiesInOrderAndRemovesBeforeCalling) {
  // More than fit in dispatch's local copies.
  const void* twelve[] = {fn(callbackNamed<0>), fn(callbackNamed<1>), fn(callbackNamed<2>),
                          fn(callbackNamed<3>), fn(callbackNamed<4>), fn(callbackNamed<5>),
                          fn(callbackNamed<6>), fn(callbackNamed<7>), fn(callbackNamed<8>),
                          fn(callbackNamed<9>), fn(callbackNamed<10>), fn(callbackNamed<11>)};
  std::vector<std::string> expected;
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(callbackRegister(kDevice, kCount, 0, twelve[i], ptr(i), 0, nullptr), 0);
    expected.push_back("f" + std::to_string(i));
  }
  int32_t result = 0;
  EXPECT_EQ(dispatch(kDevice, 0, nullptr, &result), 0);
  EXPECT_EQ(names(), expected);
  EXPECT_EQ(calls[11].first, ptr(0xDA7A));
  EXPECT_EQ(calls[11].second, ptr(11));
  // Of twelve results the last one is handed back: 100 + 11.
  EXPECT_EQ(result, 111);
  callbacksClearAll();
  calls.clear();

  // A marker for whatever was current before the dispatch; it must be back once the callbacks have
  // returned.
  void* savedFunction = core.currentFunction = ptr(0xF00D);
  ASSERT_EQ(callbackRegister(kDevice, kCount, 1, fn(removesTheNext), nullptr, 0, nullptr), 0);
  ASSERT_EQ(callbackRegister(kDevice, kCount, 1, fn(callbackNamed<9>), nullptr, 0, nullptr), 0);
  // Ten owned records with owners 0x200 to 0x209. The dispatch for 0x205 may call just one of
  // them, after the two device-wide callbacks that were registered earlier.
  for (int i = 0; i < 10; ++i) {
    callbackRegister(kDevice, kCount, 1, fn(owned), ptr(i), 0, ptr(0x200 + i));
  }
  EXPECT_EQ(dispatch(kDevice, 1, ptr(0x205), &result), 0);
  // The removed callback still ran: it had been copied.
  EXPECT_EQ(names(), (std::vector<std::string>{"remover", "f9", "owned"}));
  EXPECT_EQ(result, 7);
  EXPECT_EQ(core.currentFunction, savedFunction);
  calls.clear();
  // Without an owner the ten owned records are passed over, and f9 is gone from the registry by
  // now, so the remover is alone.
  EXPECT_EQ(dispatch(kDevice, 1), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"remover"}));
  callbacksClearAll();

  // One-shot: called once, gone afterwards, but what it registered stays.
  ASSERT_EQ(callbackRegister(kDevice, kCount, 1, fn(registersItselfAgain), ptr(1), 0, nullptr), 0);
  calls.clear();
  // The record made during this call, with user data 2, is not called in the same round, because
  // the round works on copies taken before. The next dispatch calls it, and it registers itself
  // once more, which is why a record still exists at the end.
  EXPECT_EQ(dispatch(kDevice, 1, nullptr, &result, 1), 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].second, ptr(1));
  EXPECT_EQ(dispatch(kDevice, 1, nullptr, &result, 1), 0);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].second, ptr(2));
  EXPECT_EQ(callbackExists(kDevice, 1, nullptr), 1);
}

struct Completion {
  int count;
  uint32_t device;
  int32_t number;
  void* data;
  void* owner;
  int32_t result;
  void* userData;
};
Completion completion;
void onDone(uint32_t device, int32_t number, void* data, void* owner, int32_t result, void* userData) {
  // The count is carried over from the old value, so a completion that is reported twice shows up
  // as 2.
  completion = {completion.count + 1, device, number, data, owner, result, userData};
}

std::vector<std::string> seenTexts;
int32_t readsText(void* systemData, void*) {
  // Reads the text when the callback runs, not when it was queued, so the stored string shows
  // whether the queue held a copy or the caller's pointer.
  seenTexts.push_back(static_cast<const char*>(systemData));
  return 42;
}

TEST_F(Callbacks, QueueCopiesDataOrPassesThePointerAndRunsInOrder) {
  ASSERT_EQ(callbackRegister(kDevice, kCount, 2, fn(readsText), nullptr, 0, nullptr), 0);
  char text[] = "first";
  EXPECT_EQ(callbackQueue(kDevice, 2, text, sizeof text, nullptr, 0, nullptr, nullptr), 1)
      << "no application running";
  core.appRunning = 1;
  completion = {};
  // A size above 0 makes the queue copy the data, while size 0 below passes the pointer itself.
  // Both buffers are overwritten before the queue is drained, so the copied text still reads
  // "first" and the pointed one reads "changed".
  ASSERT_EQ(callbackQueue(kDevice, 2, text, sizeof text, nullptr, 0, onDone, ptr(0xD0)), 0);
  char pointed[] = "pointer";
  ASSERT_EQ(callbackQueue(kDevice, 2, pointed, 0, nullptr, 0, nullptr, nullptr), 0);
  // Nothing registered: accepted, nothing queued, no completion.
  ASSERT_EQ(callbackQueue(kDevice, 3, text, sizeof text, nullptr, 0, onDone, nullptr), 0);
  strcpy(text, "later");
  strcpy(pointed, "changed");
  seenTexts.clear();
  callbackProcessQueue();
  EXPECT_EQ(seenTexts, (std::vector<std::string>{"first", "changed"}));
  EXPECT_EQ(completion.count, 1);
  EXPECT_EQ(completion.device, kDevice);
  EXPECT_EQ(completion.number, 2);
  // The completion is given the queue's copy, not the address of the caller's buffer.
  EXPECT_NE(completion.data, static_cast<void*>(text));
  EXPECT_EQ(completion.result, 42);
  EXPECT_EQ(completion.userData, ptr(0xD0));
  // Drained.
  callbackProcessQueue();
  EXPECT_EQ(seenTexts.size(), 2u);

  // Removal after the call through the queue.
  ASSERT_EQ(callbackQueue(kDevice, 2, text, sizeof text, nullptr, 1, nullptr, nullptr), 0);
  callbackProcessQueue();
  EXPECT_EQ(callbackExists(kDevice, 2, nullptr), 0);
  devicesStop(SW_CALLBACKS);
  EXPECT_EQ(callbackQueue(kDevice, 2, text, sizeof text, nullptr, 0, nullptr, nullptr), 1);
}

// Producers on other threads while the main thread drains and changes the
// registry: every entry arrives once, intact and in its thread's order.
struct Message {
  uint32_t thread;
  uint32_t sequence;
  uint32_t check;
  char padding[20];
};
std::vector<std::vector<uint32_t>> received;
std::atomic<uint32_t> damaged{0};
int32_t receive(void* systemData, void*) {
  Message message;
  // Copied out rather than cast, so nothing is assumed about the alignment of the queue's storage.
  memcpy(&message, systemData, sizeof message);
  if (message.check != message.thread * 7919u + message.sequence) ++damaged;
  received[message.thread].push_back(message.sequence);
  return 0;
}
int32_t unrelated(void*, void*) { return 0; }

TEST_F(Callbacks, QueueFromOtherThreads) {
  constexpr uint32_t kThreads = 4, kEach = 500;
  // One list for each thread must exist before the first delivery, because receive indexes by
  // thread number without a check.
  received.assign(kThreads, {});
  damaged = 0;
  ASSERT_EQ(callbackRegister(kDevice, kCount, 0, fn(receive), nullptr, 0, nullptr), 0);
  core.appRunning = 1;
  std::atomic<uint32_t> finished{0};
  // Halfway through, each producer waits for a round of the main thread, so
  // that at least one round overlaps the queueing however the threads are
  // scheduled on a loaded machine.
  std::atomic<uint32_t> roundsDone{0};
  std::vector<std::thread> producers;
  for (uint32_t t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, since t goes on changing while the producers run;
    // the counters are shared by reference.
    producers.emplace_back([t, &finished, &roundsDone] {
      for (uint32_t i = 0; i < kEach; ++i) {
        if (i == kEach / 2) {
          while (roundsDone.load() == 0) std::this_thread::yield();
        }
        Message message{t, i, t * 7919u + i, {}};
        memset(message.padding, int(i), sizeof message.padding);
        // Tried again until accepted, which is what entitles the test to expect exactly kEach
        // messages from each thread.
        while (callbackQueue(kDevice, 0, &message, sizeof message, nullptr, 0, nullptr, nullptr) != 0) {
        }
        // Looks records up while the main thread changes them.
        callbackQueue(kDevice, 1, &message, sizeof message, nullptr, 0, nullptr, nullptr);
      }
      ++finished;
    });
  }
  uint32_t rounds = 0;
  while (finished.load() < kThreads) {
    callbackRegister(kDevice, kCount, 1, fn(unrelated), nullptr, 0, nullptr);
    callbackProcessQueue();
    callbackUnregister(kDevice, kCount, 1, fn(unrelated), nullptr);
    ++rounds;
    roundsDone.store(rounds);
  }
  for (std::thread& producer : producers) producer.join();
  // Catches what was queued after the last round of the loop had drained; with the producers
  // joined, nothing more can arrive.
  callbackProcessQueue();
  EXPECT_EQ(damaged.load(), 0u);
  for (uint32_t t = 0; t < kThreads; ++t) {
    ASSERT_EQ(received[t].size(), kEach) << t;
    for (uint32_t i = 0; i < kEach; ++i) ASSERT_EQ(received[t][i], i) << t;
  }
  EXPECT_GT(rounds, 0u);
}

// Stopping and starting the device while other threads queue: each thread's
// messages that were delivered are whole and in the order sent, and nothing
// the queuers use is destroyed under them (ThreadSanitizer and
// AddressSanitizer see to the last part).
TEST_F(Callbacks, QueueFromOtherThreadsWhileTheDeviceStopsAndStarts) {
  constexpr uint32_t kThreads = 3, kEach = 400;
  received.assign(kThreads, {});
  damaged = 0;
  core.appRunning = 1;
  std::atomic<uint32_t> finished{0};
  std::vector<std::thread> producers;
  for (uint32_t t = 0; t < kThreads; ++t) {
    producers.emplace_back([t, &finished] {
      for (uint32_t i = 0; i < kEach; ++i) {
        Message message{t, i, t * 7919u + i, {}};
        memset(message.padding, int(i), sizeof message.padding);
        // The result is ignored, as a call that meets a stopped device may be refused. Messages
        // can therefore be missing, and the check at the end asks for rising sequence numbers
        // rather than a full count.
        callbackQueue(kDevice, 0, &message, sizeof message, nullptr, 0, nullptr, nullptr);
      }
      ++finished;
    });
  }
  while (finished.load() < kThreads) {
    ASSERT_EQ(devicesStart(SW_CALLBACKS), 0);
    // That this succeeds in each round shows that stopping drops the records; one left over would
    // be refused as a duplicate.
    ASSERT_EQ(callbackRegister(kDevice, kCount, 0, fn(receive), nullptr, 0, nullptr), 0);
    callbackProcessQueue();
    devicesStop(SW_CALLBACKS);
  }
  for (std::thread& producer : producers) producer.join();
  EXPECT_EQ(damaged.load(), 0u);
  for (uint32_t t = 0; t < kThreads; ++t) {
    for (size_t i = 1; i < received[t].size(); ++i) ASSERT_LT(received[t][i - 1], received[t][i]) << t;
  }
}

// A queuer held inside callbackQueue, between its checks and its append: the
// data it copies lies on a page that cannot be read, and the fault handler,
// on the queuer's own thread, waits until the test lets it go before making
// the page readable and letting the copy go on.
sem_t queuerFaulted, queuerRelease;
void* heldPage;
size_t heldPageSize;
struct sigaction previousSegv;

void holdOnFault(int signal, siginfo_t* info, void* context) {
  auto* address = static_cast<char*>(info->si_addr);
  auto* page = static_cast<char*>(heldPage);
  // Only a fault inside the held page belongs to the test. Waiting on any other would hide a real
  // crash behind a hang.
  if (address < page || address >= page + heldPageSize) {
    sigaction(SIGSEGV, &previousSegv, nullptr);
    return;  // the fault repeats under the previous handler
  }
  (void)signal;
  (void)context;
  sem_post(&queuerFaulted);
  // sem_wait can be interrupted by a signal and return early, so it is repeated until the post has
  // really come.
  while (sem_wait(&queuerRelease) != 0) {
  }
  // When the handler returns, the read that faulted is run again and now succeeds, so
  // callbackQueue goes on as if it had merely been slow.
  mprotect(heldPage, heldPageSize, PROT_READ | PROT_WRITE);
}

TEST_F(Callbacks, StoppingRefusesQueuersFromOtherThreadsThatBeganBefore) {
  heldPageSize = size_t(sysconf(_SC_PAGESIZE));
  const struct {
    const char* name;
    bool startedAgain;
  } cases[] = {{"stopped", false}, {"stopped and started again", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    ASSERT_EQ(devicesStart(SW_CALLBACKS), 0);
    ASSERT_EQ(callbackRegister(kDevice, kCount, 0, fn(callbackNamed<1>), nullptr, 0, nullptr), 0);
    // The record and this flag are both needed for the queuer to get as far as copying. If the
    // call were turned away earlier there would be no fault, and the wait for queuerFaulted below
    // would not end.
    core.appRunning = 1;
    heldPage = mmap(nullptr, heldPageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(heldPage, MAP_FAILED);
    // Filled while the page is still writable; after the mprotect a write here would fault on the
    // main thread.
    memset(heldPage, 0x5A, 64);
    ASSERT_EQ(mprotect(heldPage, heldPageSize, PROT_NONE), 0);
    ASSERT_EQ(sem_init(&queuerFaulted, 0, 0), 0);
    ASSERT_EQ(sem_init(&queuerRelease, 0, 0), 0);
    struct sigaction hold = {};
    hold.sa_sigaction = holdOnFault;
    // Needed for the handler to be given the siginfo_t that holds the faulting address.
    hold.sa_flags = SA_SIGINFO;
    sigemptyset(&hold.sa_mask);
    ASSERT_EQ(sigaction(SIGSEGV, &hold, &previousSegv), 0);

    int result = -1;
    std::thread queuer([&] {
      result = callbackQueue(kDevice, 0, heldPage, 64, nullptr, 0, nullptr, nullptr);
    });
    while (sem_wait(&queuerFaulted) != 0) {
    }
    // The queuer is inside the call now, its entry not yet appended.
    devicesStop(SW_CALLBACKS);
    if (c.startedAgain) {
      ASSERT_EQ(devicesStart(SW_CALLBACKS), 0);
      ASSERT_EQ(callbackRegister(kDevice, kCount, 0, fn(callbackNamed<1>), nullptr, 0, nullptr), 0);
    }
    sem_post(&queuerRelease);
    // The queuer must be finished before the handler, the semaphores and the page are taken away,
    // as it uses all of them. Joining also makes its write to result visible here.
    queuer.join();
    sigaction(SIGSEGV, &previousSegv, nullptr);
    sem_destroy(&queuerFaulted);
    sem_destroy(&queuerRelease);
    munmap(heldPage, heldPageSize);

    // Expected in both cases. In the second the device runs again with the same callback
    // registered, so a check of the present state alone would let the entry in; the call has to
    // notice that a stop came after it began.
    EXPECT_EQ(result, 1) << "an entry queued across a stop is refused";
    callbackProcessQueue();
    EXPECT_TRUE(calls.empty()) << "nothing from the earlier run is delivered";
    devicesStop(SW_CALLBACKS);
  }
}

// The devices' registration slots: each under its own id and callback count.
struct Slots {
  const char* name;
  int32_t (*registerFunction)(int32_t, ruqCallback, void*);
  int32_t (*unregisterFunction)(int32_t, ruqCallback);
  uint32_t device;
  // Slots are numbered from 0, so Device with 24 takes 23 as its last number and refuses 24.
  int32_t count;
};
const Slots kSlots[] = {
    {"Device", ruqDeviceRegister, ruqDeviceUnregister, DEV_DEVICE, 24},
    {"Surface", ruqSurfaceRegisterCallback, ruqSurfaceUnregisterCallback, DEV_SURFACE, 2},
    {"Audio", ruqAudioRegister, ruqAudioUnregister, DEV_AUDIO, 3},
    {"Camera", ruqCameraRegister, ruqCameraUnregister, DEV_CAMERA, 2},
    {"Debug", ruqDebugRegister, ruqDebugUnregister, DEV_DEBUG, 2},
    {"Video", ruqVideoRegister, ruqVideoUnregister, DEV_VIDEO, 3},
    {"Keyboard", ruqKeyboardRegister, ruqKeyboardUnregister, DEV_KEYBOARD, 2},
};

TEST_F(Callbacks, RegistrationSlotsOfTheDevices) {
  for (const Slots& slots : kSlots) {
    SCOPED_TRACE(slots.name);
    int32_t last = slots.count - 1;
    EXPECT_EQ(slots.registerFunction(slots.count, callbackNamed<1>, nullptr), 1);
    EXPECT_EQ(error(slots.device), Error(ERR_PARAM, SEV_MISUSE));
    ASSERT_EQ(slots.registerFunction(last, callbackNamed<1>, ptr(5)), 0);
    EXPECT_EQ(slots.registerFunction(last, callbackNamed<1>, ptr(5)), 1);
    EXPECT_EQ(error(slots.device), Error(ERR_ALREADY, SEV_EXPECTED));
    calls.clear();
    // Dispatching by device id reaches what the device's own function registered, which shows that
    // it used this id and the shared registry.
    EXPECT_EQ(dispatch(slots.device, last), 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].second, ptr(5));
    EXPECT_EQ(slots.unregisterFunction(last, callbackNamed<1>), 0);
    // The second removal must fail, which proves that the first one really took the record out.
    EXPECT_EQ(slots.unregisterFunction(last, callbackNamed<1>), 1);
    EXPECT_EQ(error(slots.device), Error(ERR_NOT_FOUND, SEV_EXPECTED));
  }
}

}  // namespace
