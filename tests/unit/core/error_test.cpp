/*
 * Checks how error reports are stored, read back and suppressed. errorSet records a code and
 * severity per device and per thread, errorPeek looks at the code, and the ruq...GetError
 * functions take it, leaving ERR_NONE. A report is kept only when the Error device is started, an
 * application is enabled and the reporting thread is outside its suspend brackets. The threaded
 * tests collect results in locals and check them after join, so that the checks themselves don't
 * race.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <ruq/errors.h>

#include "core/device.h"
#include "core/error.h"
#include "core/state.h"

namespace {

// The error state as the application sees it: the Error device started and
// the application running.
class ErrorState : public ::testing::Test {
 protected:
  // The Error device has to be started before the application is enabled, since without it reports
  // have nowhere to go; TearDown undoes the two steps in reverse.
  void SetUp() override {
    ASSERT_EQ(devicesStart(SW_ERROR), 0);
    errorEnableForApp();
  }
  void TearDown() override {
    errorDisableForApp();
    devicesStop(DEVICES_ALL);
  }
};

// The second report replaces the first, so only ERR_DATA is ever seen. Peeking leaves it in place,
// the first get takes it, and the severity can still be read after the code is gone.
TEST_F(ErrorState, GetErrorReturnsTheCodeOnceAndKeepsTheSeverity) {
  errorSet(DEV_FILE, ERR_NOT_FOUND, SEV_EXPECTED);
  errorSet(DEV_FILE, ERR_DATA, SEV_MISUSE);
  EXPECT_EQ(errorPeek(DEV_FILE, nullptr), ERR_DATA);
  EXPECT_EQ(ruqFileGetError(), ERR_DATA);
  EXPECT_EQ(ruqFileGetError(), ERR_NONE);
  EXPECT_EQ(errorSeverity(DEV_FILE), SEV_MISUSE);
}

TEST_F(ErrorState, DevicesKeepTheirOwnCodes) {
  errorSet(DEV_FILE, ERR_PARAM, SEV_MISUSE);
  errorSet(DEV_SOCKET, ERR_UNAVAIL, SEV_FAILURE);
  EXPECT_EQ(ruqSocketGetError(), ERR_UNAVAIL);
  EXPECT_EQ(ruqFileGetError(), ERR_PARAM);
  EXPECT_EQ(ruqTimerGetError(), ERR_NONE);
}

// Brackets nest by count. After the first resume the depth is still 1, so ERR_MEM is dropped just
// like ERR_DATA, and the code recorded before the bracket survives.
TEST_F(ErrorState, ReportsInsideSuspendBracketsAreDropped) {
  errorSet(DEV_CONFIG, ERR_NOT_FOUND, SEV_EXPECTED);
  errorSuspend();
  errorSuspend();
  EXPECT_EQ(errorInternalDepth(), 2);
  errorSet(DEV_CONFIG, ERR_DATA, SEV_MISUSE);
  errorResume();
  errorSet(DEV_CONFIG, ERR_MEM, SEV_FAILURE);
  errorResume();
  EXPECT_EQ(errorInternalDepth(), 0);
  EXPECT_EQ(ruqConfigGetError(), ERR_NOT_FOUND);
}

TEST_F(ErrorState, ReportsWhileNoApplicationRunsAreLost) {
  errorDisableForApp();
  errorSet(DEV_MEMORY, ERR_MEM, SEV_FAILURE);
  errorEnableForApp();
  EXPECT_EQ(ruqMemoryGetError(), ERR_NONE);
}

TEST_F(ErrorState, ThreadsDoNotSeeEachOthersCodes) {
  errorSet(DEV_SOUND, ERR_PARAM, SEV_MISUSE);
  // Both start at -1, which differs from ERR_NONE, so a value the thread failed to write would
  // fail the checks.
  int32_t seenByOther = -1, otherAfterItsOwn = -1;
  std::thread other([&] {
    seenByOther = errorPeek(DEV_SOUND, nullptr);
    errorSet(DEV_SOUND, ERR_SYSTEM, SEV_FAILURE);
    otherAfterItsOwn = ruqSoundGetError();
  });
  other.join();
  EXPECT_EQ(seenByOther, ERR_NONE);
  EXPECT_EQ(otherAfterItsOwn, ERR_SYSTEM);
  EXPECT_EQ(ruqSoundGetError(), ERR_PARAM);
}

// One thread waits until another says it may go on.
class Signal {
 public:
  void raise() {
    std::lock_guard<std::mutex> lock(mutex_);
    raised_ = true;
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate makes the order of the two calls irrelevant: a raise that comes first is
    // remembered in raised_, and a spurious wakeup goes back to waiting.
    changed_.wait(lock, [this] { return raised_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;
};

// The main thread's suspend brackets and another thread's are independent:
// neither drops the other's reports.
TEST_F(ErrorState, AnotherThreadRecordsWhileTheMainThreadIsSuspended) {
  errorSuspend();
  int32_t seen = -1;
  std::thread other([&] {
    errorSet(DEV_SOUND, ERR_SYSTEM, SEV_FAILURE);
    seen = ruqSoundGetError();
  });
  other.join();
  errorResume();
  EXPECT_EQ(seen, ERR_SYSTEM);
  EXPECT_EQ(errorInternalDepth(), 0);
}

TEST_F(ErrorState, AnotherThreadsSuspendBracketLeavesTheMainThreadRecording) {
  Signal suspended, reported;
  int32_t insideBracket = -1, afterBracket = -1, otherDepth = -1;
  // The two signals hold the bracket open on this thread while the main thread reports. Without
  // them the bracket could be over before the main thread got that far, and the test would pass
  // without testing anything.
  std::thread other([&] {
    errorSuspend();
    otherDepth = errorInternalDepth();
    errorSet(DEV_SOCKET, ERR_DATA, SEV_MISUSE);
    insideBracket = ruqSocketGetError();
    suspended.raise();
    reported.wait();
    errorResume();
    errorSet(DEV_SOCKET, ERR_MEM, SEV_FAILURE);
    afterBracket = ruqSocketGetError();
  });
  suspended.wait();
  // The other thread is inside its bracket now.
  EXPECT_EQ(errorInternalDepth(), 0);
  errorSet(DEV_FILE, ERR_DATA, SEV_MISUSE);
  EXPECT_EQ(ruqFileGetError(), ERR_DATA);
  reported.raise();
  other.join();
  EXPECT_EQ(otherDepth, 1);
  EXPECT_EQ(insideBracket, ERR_NONE);
  EXPECT_EQ(afterBracket, ERR_MEM);
}

// Both threads report and bracket at once; each sees exactly its own reports
// (and under ThreadSanitizer, nothing they share is touched unguarded).
TEST_F(ErrorState, ReportsFromOtherThreadsWhileTheMainThreadSuspends) {
  constexpr int kRounds = 2000;
  int otherWrong = 0;
  std::thread other([&] {
    // The code changes from round to round, for example 1006 at i = 6 and 1000 at i = 7, so a code
    // left from the round before counts as wrong.
    for (int i = 0; i < kRounds; i++) {
      errorSet(DEV_AUDIO, 1000 + i % 7, SEV_FAILURE);
      otherWrong += ruqAudioGetError() != 1000 + i % 7;
    }
  });
  int mainWrong = 0;
  for (int i = 0; i < kRounds; i++) {
    errorSuspend();
    errorSet(DEV_TIMER, ERR_DATA, SEV_MISUSE);
    errorResume();
    errorSet(DEV_TIMER, 1000 + i % 5, SEV_FAILURE);
    mainWrong += ruqTimerGetError() != 1000 + i % 5;
  }
  other.join();
  EXPECT_EQ(otherWrong, 0);
  EXPECT_EQ(mainWrong, 0);
}

TEST_F(ErrorState, EveryGetErrorStringIsEmpty) {
  const char* (*const strings[])() = {
      ruqAccelerometerGetErrorString, ruqAudioGetErrorString, ruqCameraGetErrorString,
      ruqCompressionGetErrorString,   ruqConfigGetErrorString, ruqCryptoGetErrorString,
      ruqDebugGetErrorString,         ruqDeviceGetErrorString, ruqExtGetErrorString,
      ruqFileGetErrorString,          ruqGLGetErrorString,     ruqKeyboardGetErrorString,
      ruqMemoryGetErrorString,        ruqPointerGetErrorString, ruqSecureStorageGetErrorString,
      ruqSocketGetErrorString,        ruqSoundGetErrorString,  ruqSurfaceGetErrorString,
      ruqTimerGetErrorString,         ruqVibraGetErrorString,  ruqVideoGetErrorString,
  };
  for (auto text : strings) {
    ASSERT_NE(text(), nullptr);
    EXPECT_STREQ(text(), "");
  }
}

ErrorReport extensionReport;
// Serves as the lookup for extension ids and knows a single hash. A null result means that no
// record exists, and the report is dropped.
ErrorReport* findExtension(uint32_t hash) { return hash == 0x12345678 ? &extensionReport : nullptr; }

TEST_F(ErrorState, ExtensionIdsReportIntoTheirRecordAndUnknownOnesAreDropped) {
  errorSetExtensionLookup(findExtension);
  errorSet(0x12345678, 1001, SEV_FAILURE);
  errorSet(0x87654321, 1002, SEV_FAILURE);
  // The lookup is removed again before the checks, so that later tests don't reach this record
  // through it.
  errorSetExtensionLookup(nullptr);
  EXPECT_EQ(extensionReport.code, 1001);
  EXPECT_EQ(extensionReport.severity, SEV_FAILURE);
}

// This uses no fixture on purpose, because ErrorState would start the Error device. Enabling the
// application alone must not be enough to record a report.
TEST(ErrorStateOff, NoBlockIsWrittenBeforeTheErrorDeviceStarts) {
  errorEnableForApp();
  errorSet(DEV_FILE, ERR_PARAM, SEV_MISUSE);
  EXPECT_EQ(ruqFileGetError(), ERR_NONE);
  errorDisableForApp();
}

}  // namespace
