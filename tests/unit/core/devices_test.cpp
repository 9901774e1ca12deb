#include <gtest/gtest.h>

#include "core/device.h"
#include "core/state.h"

namespace {

TEST(OnceInit, ZeroFillsOnlyWhileTheBitIsClear) {
  int block[4] = {1, 2, 3, 4};
  stateOnceInit(30, block, sizeof block);
  EXPECT_EQ(block[2], 0);
  block[2] = 7;
  stateOnceInit(30, block, sizeof block);
  EXPECT_EQ(block[2], 7);
  stateOnceClear(30);
  stateOnceInit(30, block, sizeof block);
  EXPECT_EQ(block[2], 0);
  stateOnceClear(30);
}

TEST(OnceInit, BitsFromThirtyTwoUpAreAlwaysClear) {
  int block = 5;
  stateOnceInit(32, &block, sizeof block);
  EXPECT_EQ(block, 0);
  block = 5;
  stateOnceInit(32, &block, sizeof block);
  EXPECT_EQ(block, 0);
  EXPECT_FALSE(stateOnceIsSet(40));
}

TEST(Devices, StartSetsBitsAndStopClearsThem) {
  ASSERT_EQ(devicesStart(DEVICES_FIRST_GROUP), 0);
  EXPECT_TRUE(deviceEnabled(SW_FILE));
  EXPECT_TRUE(deviceEnabled(SW_PLATFORM));
  EXPECT_FALSE(deviceEnabled(SW_SOCKET));
  EXPECT_EQ(core.archOverride, -1);
  EXPECT_EQ(core.handleCpuExceptions, 1);
  // Already started: nothing changes.
  ASSERT_EQ(devicesStart(SW_FILE | SW_CONFIG), 0);
  ASSERT_EQ(devicesStart(DEVICES_ALL & ~SW_MEMORY), 0);
  EXPECT_TRUE(deviceEnabled(SW_SOCKET));
  EXPECT_FALSE(deviceEnabled(SW_MEMORY));
  devicesStop(SW_SOCKET);
  EXPECT_FALSE(deviceEnabled(SW_SOCKET));
  EXPECT_TRUE(deviceEnabled(SW_FILE));
  devicesStop(DEVICES_ALL);
  EXPECT_EQ(core.switchMask, 0u);
  EXPECT_FALSE(stateOnceIsSet(ONCE_CORE));
}

}  // namespace
