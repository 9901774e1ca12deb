// A started Config device with error recording on, as the application sees
// it, and a 300 x 200 surface.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config/config.h"
#include "core/device.h"
#include "core/error.h"

// Brings up the config, error and file devices around each test, and gives tests short ways to
// fill the store from text and read it back. SetUp switches error recording on once the devices
// run, and TearDown undoes its steps in reverse. What parse puts in the store is gone once the
// config device has been stopped and started again.
class ConfigTest : public ::testing::Test {
 protected:
  static void surface300x200(int32_t* width, int32_t* height) {
    *width = 300;
    *height = 200;
  }

  void SetUp() override {
    ASSERT_EQ(devicesStart(SW_CONFIG | SW_ERROR | SW_FILE), 0);
    errorEnableForApp();
    configSetSurfaceSizeSource(surface300x200);
  }

  void TearDown() override {
    configSetSurfaceSizeSource(nullptr);
    errorDisableForApp();
    // Covers more than SetUp started, since a test may have started further devices itself.
    devicesStop(DEVICES_ALL);
  }

  // An empty store, as the next module gets it.
  void restartStore() {
    devicesStop(SW_CONFIG);
    ASSERT_EQ(devicesStart(SW_CONFIG), 0);
  }

  static void parse(const std::string& text, const char* osName = "WEBOS",
                    const char* deviceClass = "Phone", uint32_t deviceId = 1000) {
    ConfigFile* file = configFileOpenMemory(text.data(), uint32_t(text.size()));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(configParseStream(file, osName, deviceClass, deviceId, "test"), 0);
    configFileClose(file);
  }

  static std::optional<std::string> lookup(const char* section, const char* key) {
    char value[CONFIG_VALUE_SIZE];
    if (configGetString(section, key, value) != 0) return std::nullopt;
    return std::string(value);
  }
};
