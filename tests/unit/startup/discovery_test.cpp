#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "core/device.h"
#include "diag/message.h"
#include "startup/run.h"
#include "scratch.h"

namespace {

std::vector<std::string> shown;
int recordMessage(const char* text, int) {
  shown.push_back(text);
  return 0;
}

class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    shown.clear();
    errorSetPresenter(recordMessage);
    ASSERT_EQ(devicesStart(SW_FILE), 0);
    ASSERT_EQ(ramDriveSetup(), 0);
  }
  void TearDown() override {
    devicesStop(DEVICES_ALL);
    errorSetPresenter(nullptr);
  }
  ScratchFolder data;
  char buffer[HOST_PATH_SIZE] = "";
};

TEST_F(Discovery, TheOnlyModuleIsTaken) {
  data.touch("game.ruq");
  data.touch("readme.txt");
  ASSERT_EQ(moduleDiscover(buffer), 0);
  EXPECT_STREQ(buffer, "game.ruq");
  EXPECT_TRUE(shown.empty());
}

TEST_F(Discovery, OfTwoModulesTheFirstListedIsTakenAfterAWarning) {
  data.touch("one.ruq");
  data.touch("two.ruq");
  ASSERT_EQ(moduleDiscover(buffer), 0);
  EXPECT_TRUE(strcmp(buffer, "one.ruq") == 0 || strcmp(buffer, "two.ruq") == 0) << buffer;
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0],
            "Multiple executable files found.\nPlease use YVE file setting [RUQ] GameExecutable=x "
            "in app.yve to specify which to load");
}

TEST_F(Discovery, NamesThatAreNotModules) {
  // The bare extension, the upper-case extension and a longer extension.
  data.touch(".ruq");
  data.touch("GAME.RUQ");
  data.touch("game.Ruq");
  data.touch("game.ruqx");
  EXPECT_EQ(moduleDiscover(buffer), 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0],
            "No executable to load. Place an executable (.ruq) file in your data directory or use "
            "the YVE file setting [RUQ] GameExecutable=x");
}

}  // namespace
