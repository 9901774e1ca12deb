/*
 * Checks the once-bits and the starting and stopping of devices through the shared `core` state.
 * That state outlives each test, so a test that sets a once-bit or starts a device undoes it
 * before it ends; otherwise the next one would begin with devices already on. Settings are written
 * after SW_CONFIG is started and before the start or read that has to notice them.
 */
#include <gtest/gtest.h>

#include "config/config.h"
#include "core/device.h"
#include "core/device_info.h"
#include "core/state.h"

namespace {

TEST(OnceInit, ZeroFillsOnlyWhileTheBitIsClear) {
  int block[4] = {1, 2, 3, 4};
  stateOnceInit(30, block, sizeof block);
  EXPECT_EQ(block[2], 0);
  block[2] = 7;
  // The first call set bit 30, so this one must leave the 7 in place; only stateOnceClear makes
  // the next call zero the block again.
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

namespace {

TEST(Devices, ADisableSettingKeepsItsDeviceOff) {
  // The config device is started alone so that the settings exist before the devices they govern
  // are started. DisableVibra is set to "0" to show that the value counts, not the mere presence
  // of the key.
  ASSERT_EQ(devicesStart(SW_CONFIG), 0);
  ASSERT_EQ(configSet(configKeyHash("ruq", "DisableSocket"), "1"), 0);
  ASSERT_EQ(configSet(configKeyHash("ruq", "DisableVibra"), "0"), 0);
  ASSERT_EQ(devicesStart(DEVICES_ALL & ~SW_MEMORY), 0);
  EXPECT_FALSE(deviceEnabled(SW_SOCKET));
  EXPECT_TRUE(deviceEnabled(SW_VIBRA));
  EXPECT_TRUE(deviceEnabled(SW_TIMER));
  devicesStop(DEVICES_ALL);
}

TEST(Devices, SettingsReadForTheModule) {
  ASSERT_EQ(devicesStart(SW_CONFIG), 0);
  configSet(configKeyHash("ruq", "OverrideArch"), "9");
  configSet(configKeyHash("ruq", "OverrideVFP"), "3");
  configSet(configKeyHash("ruq", "HandleCPUExceptions"), "off");
  // The settings were changed after the start, so they are read again here to take effect.
  deviceSettingsRead();
  EXPECT_EQ(ruqDeviceGetInt(8), 9);
  EXPECT_STREQ(ruqDeviceGetString(8), "X86");
  EXPECT_EQ(ruqDeviceGetInt(16), 3);
  EXPECT_EQ(core.handleCpuExceptions, 0);
  devicesStop(DEVICES_ALL);

  // Unset, the overrides keep their start values.
  ASSERT_EQ(devicesStart(SW_CONFIG), 0);
  deviceSettingsRead();
  EXPECT_EQ(ruqDeviceGetInt(8), 5);
  EXPECT_EQ(ruqDeviceGetInt(16), 0);
  EXPECT_EQ(core.handleCpuExceptions, 1);
  devicesStop(DEVICES_ALL);
}

}  // namespace
