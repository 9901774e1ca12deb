/*
 * Exercises the queue of run requests that runQueuePush fills and runQueuePop empties, both
 * working on the shared loader state. The fixture sets up that state, the devices and the RAM
 * drive, then creates empty module files in a scratch working directory for the pushes to name.
 * Teardown drains the queue so that no request carries over.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <ruq/errors.h>

#include "core/device.h"
#include "core/error.h"
#include "core/state.h"
#include "loader/run_queue.h"
#include "startup/run.h"
#include "scratch.h"

namespace {

// The queue as a running application sees it: devices started, the
// application's error reports recorded, its own request already popped.
class RunQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    stateOnceInit(ONCE_LOADER, &loader, sizeof loader);
    ASSERT_EQ(devicesStart(SW_ERROR | SW_FILE), 0);
    ASSERT_EQ(ramDriveSetup(), 0);
    errorEnableForApp();
    for (const char* name : {"a.ruq", "b.ruq", "c.ruq", "d.ruq", "next.ruq"}) data.touch(name);
  }
  // The pops come before stateOnceClear, while the loader state they work on is still set up. The
  // scratch folder goes last, when the fixture is destroyed.
  void TearDown() override {
    while (loader.queueCount > 0) runQueuePop();
    errorDisableForApp();
    devicesStop(DEVICES_ALL);
    stateOnceClear(ONCE_LOADER);
  }
  ScratchFolder data;
};

TEST_F(RunQueue, ThreePushesFitAndAFourthFailsWithTooMany) {
  EXPECT_EQ(runQueuePush("a", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(runQueuePush("b", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(runQueuePush("c", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ruqDeviceGetError(), ERR_NONE);
  // With three requests waiting, the refused push returns 1 and leaves the count at 3.
  EXPECT_EQ(runQueuePush("d", nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(ruqDeviceGetError(), ERR_TOO_MANY);
  EXPECT_EQ(errorSeverity(DEV_DEVICE), SEV_FAILURE);
  EXPECT_EQ(loader.queueCount, 3);
}

TEST_F(RunQueue, TheNewestRequestRunsFirst) {
  ASSERT_EQ(runQueuePush("a", nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(runQueuePush("b", nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(loader.queue[0].name, "b");
  EXPECT_STREQ(loader.queue[1].name, "a");
  // Popping drops slot 0 and moves the rest up: b, a becomes a, and the vacated slot 1 has an
  // empty name.
  runQueuePop();
  EXPECT_EQ(loader.queueCount, 1);
  EXPECT_STREQ(loader.queue[0].name, "a");
  EXPECT_STREQ(loader.queue[1].name, "");
}

TEST_F(RunQueue, ExtensionNameAndConfigurationTexts) {
  ASSERT_EQ(runQueuePush("next", nullptr, "[RUQ]\nx=1", nullptr), 0);
  const RunRequest& request = loader.queue[0];
  // The extension is added to the file, the name keeps what the caller wrote.
  EXPECT_NE(strstr(request.path, "next.ruq"), nullptr) << request.path;
  EXPECT_STREQ(request.name, "next");
  ASSERT_NE(request.appendConfig, nullptr);
  EXPECT_STREQ(request.appendConfig, "[RUQ]\nx=1");
  EXPECT_EQ(request.prependConfig, nullptr);

  // A second argument replaces the file text as the request's name.
  ASSERT_EQ(runQueuePush("next.ruq", "folder", nullptr, "p=2"), 0);
  EXPECT_STREQ(loader.queue[0].name, "folder");
  EXPECT_STREQ(loader.queue[0].prependConfig, "p=2");

  // A raw path names no subfolder.
  std::string raw = "raw://" + data.path() + "/a.ruq";
  // This third request fills the queue, so one more push here would fail.
  ASSERT_EQ(runQueuePush(raw.c_str(), nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(loader.queue[0].name, "");
}

TEST_F(RunQueue, WithoutAPathTheRunningModuleIsQueuedAgain) {
  EXPECT_EQ(runQueuePush(nullptr, nullptr, nullptr, nullptr), 1);
  // A descriptor starts with the module's path.
  char descriptor[128];
  snprintf(descriptor, sizeof descriptor, "%s/a.ruq", data.path().c_str());
  // Only 128 bytes back this cast, so the push must read nothing beyond them.
  loader.current = reinterpret_cast<ModuleDescriptor*>(descriptor);
  EXPECT_EQ(runQueuePush(nullptr, nullptr, nullptr, nullptr), 0);
  // loader outlives this stack buffer, so the pointer must not stay behind.
  loader.current = nullptr;
  EXPECT_STREQ(loader.queue[0].path, descriptor);
  EXPECT_STREQ(loader.queue[0].name, "");
}

}  // namespace
