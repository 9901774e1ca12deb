/*
 * Checks how extensions are looked up by name or hash, how their function tables are filled, and
 * how the individual extensions behave. ruqExtGet fills the caller's table up to the size given;
 * failures of the lookup go to DEV_EXT, while the test extension reports its own under its name
 * hash. Host code receives the plain functions, but a running application receives entry points
 * from the dynamic entry area. The fixture starts the Error, Callbacks and Ext devices, and
 * several tests set core.appRunning themselves.
 */
#include <gtest/gtest.h>

#include <string.h>
#include <sys/mman.h>

#include <string>

#include <ruq/ext.h>
#include <ruq/types.h>

#include "core/callbacks.h"
#include "core/device.h"
#include "core/error.h"
#include "core/ext.h"
#include "core/state.h"
#include "core/thunk.h"
#include "platform/pdl.h"

namespace {

class Extensions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(devicesStart(SW_ERROR | SW_CALLBACKS | SW_EXT), 0);
    errorEnableForApp();
  }
  void TearDown() override {
    // Some tests set appRunning to 1. It is reset before the devices stop so that neither the
    // shutdown nor the next test takes itself for a running application.
    core.appRunning = 0;
    errorDisableForApp();
    devicesStop(DEVICES_ALL);
  }
  // Returns the code and severity as a pair and takes the code, so the device reads ERR_NONE
  // afterwards.
  static std::pair<int32_t, int32_t> error(uint32_t device) {
    int32_t severity = errorSeverity(device);
    return {errorTake(device), severity};
  }
};
using Error = std::pair<int32_t, int32_t>;

// The hash starts at 5381 and for each character multiplies by 33 and adds the lower-cased
// character. For "a" and "A" alike that is 5381 * 33 + 97 = 177670, and an empty name leaves the
// start value.
TEST_F(Extensions, NamesAreFoundWhateverTheirCase) {
  EXPECT_EQ(extNameHash("ruqExtDebugHeap"), extNameHash("RUQEXTDEBUGHEAP"));
  EXPECT_EQ(extNameHash(""), 5381u);
  EXPECT_EQ(extNameHash("a"), 5381u * 33 + 'a');
  EXPECT_EQ(extNameHash("A"), 5381u * 33 + 'a');
  // Only A to Z fold: '[' stays '['.
  EXPECT_NE(extNameHash("["), extNameHash("{"));
  ruqExtDebugHeapTable table{};
  ASSERT_EQ(ruqExtGet("RUQEXTDEBUGHEAP", &table, sizeof table), 0);
  EXPECT_EQ(table.size(), 1048576);
  ASSERT_EQ(ruqExtGetHash(extNameHash("ruqextdebugheap"), &table, sizeof table), 0);
  void* block = table.block();
  ASSERT_NE(block, nullptr);
  // Asking again returns the same block rather than a new one.
  EXPECT_EQ(table.block(), block);
  memset(block, 0x5A, 1048576);  // all of it is ours
}

// A null table only asks whether the extension exists, so the size plays no part. With a table, a
// size of zero or below is refused, and so is one the extension doesn't support: two pointers are
// too few for the OS exec table, though the next test shows the test extension accepting them.
TEST_F(Extensions, LookupsAndTableSizes) {
  struct Case {
    const char* name;
    bool withTable;
    int32_t size;
    int32_t result;
    Error error;
  };
  const Case cases[] = {
      {RUQ_EXT_TEST, false, 0, 0, {ERR_NONE, 0}},
      {RUQ_EXT_OS_EXEC, true, int32_t(sizeof(ruqExtOSExecTable)), 0, {ERR_NONE, 0}},
      {RUQ_EXT_OS_EXEC, true, int32_t(2 * sizeof(void*)), 1, {ERR_PARAM, SEV_FAILURE}},
      {RUQ_EXT_LOAD_LIBRARY, true, 0, 1, {ERR_PARAM, SEV_FAILURE}},
      {RUQ_EXT_LOAD_LIBRARY, true, -4, 1, {ERR_PARAM, SEV_FAILURE}},
      {"ruqExtNothing", false, 0, 1, {ERR_NOT_FOUND, SEV_FAILURE}},
      {"ruqExtNothing", true, 4, 1, {ERR_NOT_FOUND, SEV_FAILURE}},
      {nullptr, true, 4, 1, {ERR_PARAM, SEV_FAILURE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "null");
    void* table[16] = {};
    // Takes whatever code the previous row left, so that it can't be mistaken for this row's.
    errorTake(DEV_EXT);
    EXPECT_EQ(ruqExtGet(c.name, c.withTable ? table : nullptr, c.size), c.result);
    if (c.error.first) {
      EXPECT_EQ(error(DEV_EXT), c.error);
    } else {
      // Only the code is compared here, since the severity of an earlier row stays behind after
      // its code is taken.
      EXPECT_EQ(errorTake(DEV_EXT), ERR_NONE);
    }
  }
}

TEST_F(Extensions, TheHostsOwnFunctionsWhileNoApplicationAsks) {
  // Host code asking gets the functions themselves, part of a table as asked.
  ruqExtTestTable full{}, part{};
  ASSERT_EQ(ruqExtGet(RUQ_EXT_TEST, &full, sizeof full), 0);
  // The 0xEE filling shows where the copying stops: with room for two pointers, the third member
  // must still hold the pattern.
  memset(&part, 0xEE, sizeof part);
  ASSERT_EQ(ruqExtGet(RUQ_EXT_TEST, &part, int32_t(2 * sizeof(void*))), 0);
  EXPECT_EQ(part.registerCallback, full.registerCallback);
  EXPECT_EQ(part.unregisterCallback, full.unregisterCallback);
  uint8_t untouched[sizeof(void*)];
  memset(untouched, 0xEE, sizeof untouched);
  EXPECT_EQ(memcmp(&part.returnZero, untouched, sizeof untouched), 0);
  EXPECT_EQ(full.returnZero(), 0);
  ruqExtTestTable again{};
  ASSERT_EQ(ruqExtGet(RUQ_EXT_TEST, &again, sizeof again), 0);
  EXPECT_EQ(memcmp(&again, &full, sizeof full), 0);
  // The test extension's globals exist once it was asked for.
  Extension* test = extFind(extNameHash(RUQ_EXT_TEST));
  ASSERT_NE(test, nullptr);
  EXPECT_TRUE(test->initialised);
  EXPECT_NE(test->globals, nullptr);
  EXPECT_EQ(test->globalsSize, 4u);
  // An extension without globals keeps a null pointer here, so null does not mean that setting it
  // up failed.
  EXPECT_EQ(extFind(extNameHash(RUQ_EXT_OS_EXEC))->globals, nullptr);
}

int32_t gotRaised(void* systemData, void* userData) {
  // The user data is the std::string that receives the text. The return value 3 is what the test
  // later finds in the result of dispatch.
  auto* text = static_cast<std::string*>(userData);
  *text = static_cast<const char*>(systemData);
  return 3;
}

int64_t sevenBack(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g) {
  // Packs each argument into its own decimal digit, so 1 to 7 give 1234567 and a swapped or lost
  // argument shows in the result.
  return int64_t(a) * 1000000 + b * 100000 + c * 10000 + d * 1000 + e * 100 + f * 10 + g;
}

TEST_F(Extensions, TestExtensionKeepsItsErrorsAndCallbacksUnderItsHash) {
  ruqExtTestTable test{};
  ASSERT_EQ(ruqExtGet(RUQ_EXT_TEST, &test, sizeof test), 0);
  uint32_t hash = extNameHash(RUQ_EXT_TEST);
  std::string raised;
  ASSERT_EQ(test.registerCallback(0, gotRaised, &raised), 0);
  // Both further registrations fail, the repeated one and the one for another id. Their error
  // belongs to the extension's hash, which is why DEV_EXT stays at ERR_NONE.
  EXPECT_EQ(test.registerCallback(0, gotRaised, &raised), 1);
  EXPECT_EQ(test.registerCallback(1, gotRaised, &raised), 1) << "one callback only";
  EXPECT_EQ(errorTake(DEV_EXT), ERR_NONE) << "not the Ext device's error";
  EXPECT_EQ(errorPeek(hash, nullptr), ERR_PARAM);
  EXPECT_EQ(test.getError(), ERR_PARAM);
  EXPECT_EQ(test.getError(), ERR_NONE);

  // Raised through the queue, with a copy of the data.
  char text[] = "raised";
  core.appRunning = 1;
  ASSERT_EQ(test.raise(text, sizeof text), 0);
  // The caller's buffer is overwritten before the queue is processed. The callback must still
  // receive "raised".
  strcpy(text, "later");
  test.processQueue();
  EXPECT_EQ(raised, "raised");
  int32_t result = 0;
  char other[] = "dispatched";
  // Unlike raise, dispatch calls the callback at once and hands its return value back through the
  // result pointer.
  EXPECT_EQ(test.dispatch(hash, 0, other, &result, nullptr, 0), 0);
  EXPECT_EQ(raised, "dispatched");
  EXPECT_EQ(result, 3);
  EXPECT_EQ(test.unregisterCallback(0, gotRaised), 0);
  EXPECT_EQ(test.unregisterCallback(0, gotRaised), 1);
  EXPECT_EQ(test.getError(), ERR_NOT_FOUND);

  // Exclusive registration over a device-wide record.
  ASSERT_EQ(test.registerAny(DEV_DEVICE, 24, 3, reinterpret_cast<void*>(gotRaised), nullptr, 0, nullptr), 0);
  // The slot already has a registration, so the exclusive request fails with ERR_ALREADY and
  // leaves the existing one to be unregistered below.
  EXPECT_EQ(test.registerExclusive(DEV_DEVICE, 24, 3, reinterpret_cast<void*>(sevenBack), nullptr), 1);
  EXPECT_EQ(errorTake(DEV_DEVICE), ERR_ALREADY);
  EXPECT_EQ(test.unregisterAny(DEV_DEVICE, 24, 3, nullptr, nullptr), 0);

  // The checked call: seven words through, only when they arrived intact.
  auto checked = test.checkedCall;
  void* seven = reinterpret_cast<void*>(sevenBack);
  // checkedCall expects exactly the words 1 to 7. One wrong word, whether the last or the second,
  // gives -3, and a null function gives -2; sevenBack itself could not produce a negative result
  // from these arguments.
  EXPECT_EQ(checked(seven, 1, 2, 3, 4, 5, 6, 7), 1234567);
  EXPECT_EQ(checked(seven, 1, 2, 3, 4, 5, 6, 8), -3);
  EXPECT_EQ(checked(seven, 1, 3, 3, 4, 5, 6, 7), -3);
  EXPECT_EQ(checked(nullptr, 1, 2, 3, 4, 5, 6, 7), -2);
}

TEST_F(Extensions, ErrorsOfExtensionIdsLiveInTheirRecordsWhileTheyExist) {
  uint32_t hash = extNameHash(RUQ_EXT_SOCKET_OPT);
  errorSet(hash, ERR_DATA, SEV_MISUSE);
  EXPECT_EQ(extFind(hash)->error.code, ERR_DATA);
  EXPECT_EQ(extFind(hash)->error.severity, SEV_MISUSE);
  errorSet(0x12345678, ERR_DATA, SEV_MISUSE);  // no such extension: dropped
  EXPECT_EQ(errorPeek(0x12345678, nullptr), ERR_NONE);
  // Stopping the device removes the extension records. After that the same hash counts as unknown:
  // reports to it are dropped and peeking gives ERR_NONE.
  devicesStop(SW_EXT);
  EXPECT_EQ(extFind(hash), nullptr);
  errorSet(hash, ERR_DATA, SEV_MISUSE);
  EXPECT_EQ(errorPeek(hash, nullptr), ERR_NONE);
}

// lastError returns the text of the latest failed call, and a successful call clears it. The text
// is kept by the extension because dlerror forgets its message once it has been read, and a second
// lastError must still return it. Note that close returns 1 for success and 0 for a null handle,
// the reverse of most results in this test.
TEST_F(Extensions, LoadLibraryKeepsTheLastErrorText) {
  ruqExtLoadLibarayTable library{};
  ASSERT_EQ(ruqExtGet(RUQ_EXT_LOAD_LIBRARY, &library, sizeof library), 0);
  void* handle = library.open("libm.so.6");
  ASSERT_NE(handle, nullptr) << library.lastError();
  EXPECT_EQ(library.lastError(), nullptr);
  EXPECT_NE(library.symbol(handle, "cos"), nullptr);
  EXPECT_EQ(library.symbol(handle, "noSuchSymbolAnywhere"), nullptr);
  const char* missing = library.lastError();
  ASSERT_NE(missing, nullptr);
  EXPECT_NE(strstr(missing, "noSuchSymbolAnywhere"), nullptr);
  EXPECT_STREQ(library.lastError(), missing) << "kept, not fetched again";
  EXPECT_EQ(library.close(handle), 1);
  EXPECT_EQ(library.lastError(), nullptr);
  EXPECT_EQ(library.open("/no/such/library.so"), nullptr);
  EXPECT_NE(library.lastError(), nullptr);
  std::string tooLong(5000, 'x');
  EXPECT_EQ(library.open(tooLong.c_str()), nullptr);
  EXPECT_EQ(library.close(nullptr), 0);
}

TEST_F(Extensions, OsExecAndSocketOptionArguments) {
  ruqExtOSExecTable exec{};
  ASSERT_EQ(ruqExtGet(RUQ_EXT_OS_EXEC, &exec, sizeof exec), 0);
  // The record may already hold calls from other tests, so the count is compared with its value
  // before rather than with a fixed number.
  int before = pdlRecord().browserCalls;
  EXPECT_EQ(exec.exec(nullptr, 0), 1);
  EXPECT_EQ(exec.exec("", 0), 1);
  EXPECT_EQ(pdlRecord().browserCalls, before);
  EXPECT_EQ(exec.exec("http://example.com/", 0), 0);
  EXPECT_EQ(pdlRecord().browserCalls, before + 1);
  EXPECT_STREQ(pdlRecord().lastUrl, "http://example.com/");

  ruqExtSocketOptTable options{};
  ASSERT_EQ(ruqExtGet(RUQ_EXT_SOCKET_OPT, &options, sizeof options), 0);
  int32_t value = 1;
  // No real socket is needed, because the calls below are refused before one would be used: a null
  // socket, a null value, and the option numbers 6 and -1 all give ERR_PARAM.
  int socket = 0;
  EXPECT_EQ(options.set(nullptr, 1, &value, 4), 1);
  EXPECT_EQ(errorTake(DEV_SOCKET), ERR_PARAM);
  EXPECT_EQ(options.get(&socket, 1, nullptr, 4), 1);
  EXPECT_EQ(errorTake(DEV_SOCKET), ERR_PARAM);
  EXPECT_EQ(options.set(&socket, 6, &value, 4), 1);
  EXPECT_EQ(errorTake(DEV_SOCKET), ERR_PARAM);
  EXPECT_EQ(options.get(&socket, -1, &value, 4), 1);
  EXPECT_EQ(errorTake(DEV_SOCKET), ERR_PARAM);
  // When no handler for socket options is present, even valid arguments fail, but with
  // ERR_UNAVAIL, so a caller can tell the two cases apart.
  if (!socketOptionSet) {
    EXPECT_EQ(options.set(&socket, 1, &value, 4), 1);
    EXPECT_EQ(errorTake(DEV_SOCKET), ERR_UNAVAIL);
  }
}

#if defined(__arm__)
TEST_F(Extensions, TheApplicationGetsEntryPointsAndTheSameOnesAgain) {
  // The fibre device, the stack switching and the entry area must be in place before the
  // application asks, since the table is filled with entries written into that area.
  ASSERT_EQ(devicesStart(SW_FIBRE), 0);
  stackSwitchSetup();
  void* area = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(area, MAP_FAILED);
  dynamicEntryAreaSet(area);
  core.appRunning = 1;
  ruqExtLoadLibarayTable first{}, second{};
  ASSERT_EQ(ruqExtGet(RUQ_EXT_LOAD_LIBRARY, &first, sizeof first), 0);
  ASSERT_EQ(ruqExtGet(RUQ_EXT_LOAD_LIBRARY, &second, sizeof second), 0);
  // Equal tables show that a second request reuses the entries of the first instead of using up
  // more of the area.
  EXPECT_EQ(memcmp(&first, &second, sizeof first), 0);
  auto inArea = [&](const void* p) {
    return uintptr_t(p) >= uintptr_t(area) && uintptr_t(p) < uintptr_t(area) + DYNAMIC_AREA_SIZE;
  };
  EXPECT_TRUE(inArea(reinterpret_cast<const void*>(first.open)));
  EXPECT_TRUE(inArea(reinterpret_cast<const void*>(first.symbol)));
  EXPECT_NE(reinterpret_cast<const void*>(first.open), reinterpret_cast<const void*>(first.close));
  // A host-internal use still gets the functions themselves.
  errorSuspend();
  // appRunning is still 1 here. The suspend bracket alone marks the request as the host's own, so
  // the functions come back unwrapped.
  ruqExtLoadLibarayTable internal{};
  ASSERT_EQ(ruqExtGet(RUQ_EXT_LOAD_LIBRARY, &internal, sizeof internal), 0);
  errorResume();
  EXPECT_FALSE(inArea(reinterpret_cast<const void*>(internal.open)));
  // The area is withdrawn before it is unmapped, so that no later entry is written to memory that
  // is gone.
  dynamicEntryAreaSet(nullptr);
  munmap(area, 4096);
}
#endif

}  // namespace
