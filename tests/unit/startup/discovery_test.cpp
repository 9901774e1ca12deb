/*
 * Runs moduleDiscover against a scratch data folder and checks three things: its return code, the
 * name it writes into the caller's buffer, and the messages it shows. A test first creates entries
 * in the folder, then calls moduleDiscover, then compares the buffer and the recorded messages.
 * The fixture starts the file devices and sets up the RAM drive before the test body, and routes
 * messages into a list shared by the whole file.
 */
#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/device.h"
#include "diag/message.h"
#include "startup/run.h"
#include "scratch.h"

namespace {

std::vector<std::string> shown;
int recordMessage(const char* text, int) {
  // The list holds std::string copies, so the checks do not depend on how long the caller keeps
  // its text.
  shown.push_back(text);
  return 0;
}

class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list outlives each fixture, so messages of an earlier test would spoil the size checks.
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
  // The order in which a folder lists its entries is not fixed, so either name is right.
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

// An entry named like a module that is no file to read: the host says what
// it is and ends, where it used to end with no word.
TEST_F(Discovery, AModuleNameOnSomethingOtherThanAFileIsReportedWithItsPath) {
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
    const char* kind;
  } cases[] = {
      {"folder", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); }, "a folder"},
      {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, "a named pipe (FIFO)"},
      {"dangling link", [](const std::string& p) { ASSERT_EQ(symlink("/nonexistent/zv", p.c_str()), 0); },
       "a link to a file that does not exist"},
      {"device", [](const std::string& p) { ASSERT_EQ(symlink("/dev/null", p.c_str()), 0); }, "a device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared per case, so that one message means one from this kind of entry.
    shown.clear();
    std::string path = data.path() + "/game.ruq";
    c.make(path);
    EXPECT_EQ(moduleDiscover(buffer), 1);
    ASSERT_EQ(shown.size(), 1u);
    std::string expected = "The executable found in the data folder (" + path + ") is " + c.kind +
                           ", not a module file.\nReplace it with the game's .ruq module file";
    // rfind with position 0 matches at the start only, because the message goes on after this
    // part.
    EXPECT_EQ(shown[0].rfind(expected, 0), 0u) << shown[0];
    EXPECT_NE(shown[0].find("[RUQ] GameExecutable=x"), std::string::npos);
    std::string remove = "rm -rf '" + path + "'";
    // Each kind is made at the same path, so the entry must go before the next one.
    ASSERT_EQ(system(remove.c_str()), 0);
  }
  // A link to a module file is a module file.
  shown.clear();
  data.touch("real.bin");
  ASSERT_EQ(symlink((data.path() + "/real.bin").c_str(), (data.path() + "/game.ruq").c_str()), 0);
  EXPECT_EQ(moduleDiscover(buffer), 0);
  EXPECT_STREQ(buffer, "game.ruq");
  EXPECT_TRUE(shown.empty());
}

}  // namespace
