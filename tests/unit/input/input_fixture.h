// The input devices started as a module gets them, on settings given as text,
// with every keyboard and pointer callback recorded in the order delivered.
#pragma once

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include <ruq/keyboard.h>
#include <ruq/pointer.h>

#include "config/config.h"
#include "core/callbacks.h"
#include "core/device.h"
#include "core/error.h"
#include "core/state.h"
#include "input/screen.h"

// One delivered callback: which device and number, and its block as words
// (a character callback's 16-bit character is widened to one word).
struct Delivered {
  uint32_t device;
  int32_t number;
  std::vector<int32_t> words;
  // Lets whole vectors of calls be compared, so one expectation covers count, order and contents.
  bool operator==(const Delivered& other) const {
    return device == other.device && number == other.number && words == other.words;
  }
};

// Gives failed comparisons readable text: keyCall(8, 1) prints as key0{8,1}. A device other than
// the keyboard prints as pointer.
inline std::ostream& operator<<(std::ostream& out, const Delivered& d) {
  out << (d.device == DEV_KEYBOARD ? "key" : "pointer") << d.number << "{";
  for (size_t i = 0; i < d.words.size(); i++) out << (i ? "," : "") << d.words[i];
  return out << "}";
}

// One log for all recordCallback instances, which are registered with a null user pointer and so
// have no test object to write to. start and deliver empty it.
inline std::vector<Delivered>& delivered() {
  static std::vector<Delivered> calls;
  return calls;
}

// Device and number are template arguments because the callback is not told which one it is; each
// registration gets a function of its own. Words must be the length of the callback's block in
// 32-bit words, since that many are read.
template <uint32_t Device, int32_t Number, int Words>
int32_t recordCallback(void* systemData, void*) {
  Delivered call{Device, Number, {}};
  // The character is only 16 bits wide, so reading a whole word would take in bytes beyond it.
  // Words plays no part on this path.
  if (Device == DEV_KEYBOARD && Number == RUQ_KEYBOARD_CB_CHAR) {
    uint16_t character;
    memcpy(&character, systemData, sizeof character);
    call.words.push_back(character);
  } else {
    const int32_t* words = static_cast<const int32_t*>(systemData);
    call.words.assign(words, words + Words);
  }
  delivered().push_back(call);
  return 0;
}

// The numbers in these builders have to agree with those in registerAll, and the word order with
// the delivered blocks.
inline Delivered keyCall(int32_t key, int32_t pressed) { return {DEV_KEYBOARD, 0, {key, pressed}}; }
inline Delivered charCall(int32_t character) { return {DEV_KEYBOARD, 1, {character}}; }
inline Delivered buttonCall(int32_t button, int32_t pressed, int32_t x, int32_t y) {
  return {DEV_POINTER, 0, {button, pressed, x, y}};
}
inline Delivered motionCall(int32_t x, int32_t y) { return {DEV_POINTER, 1, {x, y}}; }
inline Delivered touchCall(int32_t touch, int32_t pressed, int32_t x, int32_t y) {
  return {DEV_POINTER, 2, {touch, pressed, x, y}};
}
inline Delivered touchMotionCall(int32_t touch, int32_t x, int32_t y) {
  return {DEV_POINTER, 3, {touch, x, y}};
}

// A screen whose rotation, size and doubling the test sets.
struct TestScreen {
  // Static because InputScreen holds plain function pointers. The values are read at each call, so
  // a test can change them without installing the screen again.
  static int32_t rotationValue, widthValue, heightValue;
  static int doublingValue;
  static int32_t rotation() { return rotationValue; }
  static int32_t width() { return widthValue; }
  static int32_t height() { return heightValue; }
  static int doubling() { return doublingValue; }
};
inline int32_t TestScreen::rotationValue, TestScreen::widthValue, TestScreen::heightValue;
inline int TestScreen::doublingValue;
inline const InputScreen testScreen = {TestScreen::rotation, TestScreen::width, TestScreen::height,
                                       TestScreen::doubling};

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static values carry over from the test before, so they are reset here before the devices
    // start.
    TestScreen::rotationValue = 0;
    TestScreen::widthValue = 320;
    TestScreen::heightValue = 480;
    TestScreen::doublingValue = 0;
    inputSetScreen(&testScreen);
    start("");
  }
  void TearDown() override {
    inputSetScreen(nullptr);
    core.appRunning = 0;
    errorDisableForApp();
    devicesStop(DEVICES_ALL);
  }

  // Restarts every device with `settings` as the [RUQ] section.
  virtual void start(const std::string& settings, uint32_t devices = SW_KEYBOARD | SW_POINTER) {
    devicesStop(DEVICES_ALL);
    errorDisableForApp();
    // These three come up first so that the settings are already parsed when the input devices
    // start. Tests call start repeatedly, which is why it begins by stopping everything and ends
    // with an empty log and new registrations.
    ASSERT_EQ(devicesStart(SW_ERROR | SW_CALLBACKS | SW_CONFIG), 0);
    std::string text = "[RUQ]\n" + settings;
    ConfigFile* file = configFileOpenMemory(text.data(), uint32_t(text.size()));
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(configParseStream(file, "WEBOS", "Phone", 1000, "test"), 0);
    configFileClose(file);
    ASSERT_EQ(devicesStart(devices), 0);
    errorEnableForApp();
    // Callbacks are queued only while an application runs.
    core.appRunning = 1;
    delivered().clear();
    registerAll();
  }

  static void registerAll() {
    ruqKeyboardRegister(0, recordCallback<DEV_KEYBOARD, 0, 2>, nullptr);
    ruqKeyboardRegister(1, recordCallback<DEV_KEYBOARD, 1, 1>, nullptr);
    ruqPointerRegister(0, recordCallback<DEV_POINTER, 0, 4>, nullptr);
    ruqPointerRegister(1, recordCallback<DEV_POINTER, 1, 2>, nullptr);
    ruqPointerRegister(2, recordCallback<DEV_POINTER, 2, 4>, nullptr);
    ruqPointerRegister(3, recordCallback<DEV_POINTER, 3, 3>, nullptr);
  }

  // The callbacks delivered since the last call.
  static std::vector<Delivered> deliver() {
    // Tests also call this only to throw away what is queued, so that a later check sees just the
    // newer callbacks.
    callbackProcessQueue();
    std::vector<Delivered> calls = delivered();
    delivered().clear();
    return calls;
  }
};
