// The Crypto device as the application sees it: started, with its errors
// recorded.
#pragma once

#include <gtest/gtest.h>

#include <ruq/crypto.h>

#include "core/device.h"
#include "core/error.h"

class CryptoDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(devicesStart(SW_ERROR | SW_CRYPTO), 0);
    errorEnableForApp();
    ruqCryptoGetError();
  }
  void TearDown() override {
    errorDisableForApp();
    devicesStop(DEVICES_ALL);
  }
  // The code and severity of the last report; reading the code clears it.
  static void expectError(int32_t code, int32_t severity) {
    if (code != 0) {
      EXPECT_EQ(errorSeverity(DEV_CRYPTO), severity);
    }
    EXPECT_EQ(ruqCryptoGetError(), code);
  }
};
