/*
 * Drives the keyboard with keyEvent and charEvent and checks the three ways an application learns
 * of them: state snapshots, callbacks and the character queue. Callbacks wait in a queue until
 * deliver runs it, while key states change for the application only at ruqKeyboardUpdate, so most
 * tests feed events, update and then look. Settings passed to start decide which keys stand behind
 * the abstract keys 200 to 210, and a restart in the middle of a test puts the defaults back.
 */
#include <ruq/device.h>
#include <ruq/keyboard.h>

#include "input/keyboard.h"
#include "input_fixture.h"

namespace {

using Keyboard = InputTest;

// By default A stands behind AbsUp (204) and Q behind AbsGameA (200), so pressing them raises an
// abstract callback as well. Space and Enter stand behind no abstract key until a setting says so.
constexpr int32_t kA = 23, kSpace = 8, kEnter = 4, kQ = 39;

// The state has three bits: 0x01 for down now, 0x02 for pressed and 0x04 for released since the
// update before. A press and release between two updates therefore gives 0x06, and a key that is
// merely held gives 0x01.
TEST_F(Keyboard, StatesSeenAcrossUpdates) {
  // Each step: the events before the update, then the snapshot of A.
  struct Step {
    std::vector<int32_t> events;  // 1 press, 0 release
    uint8_t after;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } const cases[] = {
      {"pressed and released between two updates", {{{1, 0}, 0x06}, {{}, 0x00}}},
      {"held over three updates", {{{1}, 0x03}, {{}, 0x01}, {{}, 0x01}, {{0}, 0x04}, {{}, 0x00}}},
      {"a repeated press is no second press", {{{1, 1}, 0x03}, {{1}, 0x01}}},
      {"a release of a key that is up is nothing", {{{0}, 0x00}}},
      {"released and pressed again", {{{1}, 0x03}, {{0, 1}, 0x07}, {{}, 0x01}}},
  };
  for (const Case& c : cases) {
    // Some cases end with A still down, which would turn the first press of the next case into a
    // repeat.
    ruqKeyboardClearState();
    for (const Step& step : c.steps) {
      for (int32_t pressed : step.events) keyEvent(kA, pressed);
      ASSERT_EQ(ruqKeyboardUpdate(), 0);
      EXPECT_EQ(ruqKeyboardGetState(kA), step.after) << c.what;
    }
  }
}

TEST_F(Keyboard, KeyCallbacksFollowTheStateAndTheMappedAbstractKeys) {
  start("AbsGameA = Space\nAbsGameA2 = Enter\n");
  keyEvent(kSpace, 1);
  keyEvent(kSpace, 1);  // no change, no callback
  keyEvent(kEnter, 1);
  keyEvent(kSpace, 0);
  keyEvent(kQ, 1);  // AbsGameA's default no longer applies
  // Abstract callbacks are not counted per key: Enter raises 200 again while Space still holds it,
  // and letting go of Space sends a release of 200 although Enter is down.
  EXPECT_EQ(deliver(), (std::vector<Delivered>{keyCall(kSpace, 1), keyCall(200, 1), keyCall(kEnter, 1),
                                                keyCall(200, 1), keyCall(kSpace, 0), keyCall(200, 0),
                                                keyCall(kQ, 1)}));
  ruqKeyboardUpdate();
  // The abstract key's state joins both keys: Space went down and up, Enter is down.
  EXPECT_EQ(ruqKeyboardGetState(200), 0x07);
  // Space is already up, so with Enter gone no mapped key is down and only the released bit is
  // left.
  keyEvent(kEnter, 0);
  ruqKeyboardUpdate();
  EXPECT_EQ(ruqKeyboardGetState(200), 0x04);
  EXPECT_EQ(ruqKeyboardGetState(201), 0) << "AbsGameB's default W is up";
}

// The eleven abstract keys start with one pair each. AbsGameA2 to AbsGameA6 bring the total to 16,
// which fits; AbsGameA7 would make 17, and AbsBSK, read last, loses its LSK (73). When one key
// serves several abstract keys, they are raised in the order of their codes and not of the
// settings text.
TEST_F(Keyboard, MappingsFromSettings) {
  struct Case {
    const char* settings;
    int32_t key;
    std::vector<int32_t> abstractKeys;  // raised after the key itself, in order
  } const cases[] = {
      {"", kQ, {200}},
      {"", 45, {201}},
      {"", 78, {208}},
      {"", 73, {210}},
      {"AbsOk = Space\n", 78, {}},
      {"AbsOk = Space\nAbsGameB = Space\n", kSpace, {201, 208}},
      // Numbered settings are read until the first one missing.
      {"AbsUp3 = Space\n", kSpace, {}},
      {"AbsUp2 = Space\nAbsUp3 = Enter\n", kEnter, {204}},
      // Sixteen pairs in the order read: each key's numbered pairs follow its
      // first, so six more for AbsGameA push out the last key's only pair.
      {"AbsGameA2 = 1\nAbsGameA3 = 2\nAbsGameA4 = 3\nAbsGameA5 = 4\nAbsGameA6 = 5\n", 73, {210}},
      {"AbsGameA2 = 1\nAbsGameA3 = 2\nAbsGameA4 = 3\nAbsGameA5 = 4\nAbsGameA6 = 5\nAbsGameA7 = 6\n",
       19, {200}},
      {"AbsGameA2 = 1\nAbsGameA3 = 2\nAbsGameA4 = 3\nAbsGameA5 = 4\nAbsGameA6 = 5\nAbsGameA7 = 6\n",
       73, {}},
      {"AbsGameA2 = 1\nAbsGameA3 = 2\nAbsGameA4 = 3\nAbsGameA5 = 4\nAbsGameA6 = 5\nAbsGameA7 = 6\n",
       72, {209}},
  };
  for (const Case& c : cases) {
    start(c.settings);
    keyEvent(c.key, 1);
    std::vector<Delivered> expected = {keyCall(c.key, 1)};
    for (int32_t abstractKey : c.abstractKeys) expected.push_back(keyCall(abstractKey, 1));
    EXPECT_EQ(deliver(), expected) << c.settings << "key " << c.key;
  }
}

TEST_F(Keyboard, CharactersQueueSixteenAndLoseTheOldest) {
  // While input is disabled, characters are dropped at once, neither queued nor sent as callbacks,
  // so enabling it later does not bring them back.
  for (uint16_t c = 1; c <= 17; c++) charEvent(c);
  EXPECT_EQ(ruqKeyboardGetChar(), RUQ_KEY_NO_CHAR) << "character input starts disabled";
  EXPECT_TRUE(deliver().empty());

  ASSERT_EQ(ruqKeyboardSetInt(RUQ_KEYBOARD_PROP_CHAR_INPUT, 1), 0);
  EXPECT_EQ(ruqKeyboardGetInt(RUQ_KEYBOARD_PROP_CHAR_INPUT), 1);
  for (uint16_t c = 1; c <= 17; c++) charEvent(c);
  // The code that means no character is itself ignored: it raises no callback and pushes nothing
  // out of the queue.
  charEvent(RUQ_KEY_NO_CHAR);
  std::vector<Delivered> expected;
  for (int32_t c = 1; c <= 17; c++) expected.push_back(charCall(c));
  EXPECT_EQ(deliver(), expected) << "every character is a callback, the lost one too";
  for (int32_t c = 2; c <= 17; c++) EXPECT_EQ(ruqKeyboardGetChar(), c);
  EXPECT_EQ(ruqKeyboardGetChar(), RUQ_KEY_NO_CHAR);

  // The ring goes on from where it stands.
  charEvent(0x263A);
  EXPECT_EQ(ruqKeyboardGetChar(), 0x263A);

  start("KeyboardCharDisabledAtStart = 0\n");
  charEvent('x');
  EXPECT_EQ(ruqKeyboardGetChar(), 'x');
}

// The size includes the terminator, so 3 leaves room for "Ba" and 1 for an empty string, while 0
// writes nothing and still succeeds. An abstract key shows the name of the key mapped to it. A bad
// name in the settings does not bring the default back, so 202 has no key to show and returns 1.
TEST_F(Keyboard, DisplayNamesOfKeysAndAbstractKeys) {
  start("AbsGameB = Backspace\nAbsGameC = nonsense\n");
  struct Case {
    int32_t key;
    int32_t size;
    int32_t result;
    const char* text;  // what the buffer holds afterwards
  } const cases[] = {
      {52, 16, 0, "F4"},   {61, 16, 0, "NP2"},  {90, 16, 0, "BT2"},  {150, 16, 0, "###"},
      {107, 16, 0, "Back Slash"}, {107, 3, 0, "Ba"}, {107, 1, 0, ""},
      {107, 0, 0, "untouched"},   {200, 16, 0, "Q"},  {201, 16, 0, "Bspc"},
      {202, 16, 1, "untouched"},  // a name that is no key maps nothing
      {500, 16, 0, "###"},
  };
  for (const Case& c : cases) {
    // Filled anew for each case, so that a call that writes nothing can be told from one that
    // writes an empty string.
    char buffer[16] = "untouched";
    EXPECT_EQ(ruqKeyboardGetDisplayName(buffer, c.key, c.size), c.result) << c.key;
    EXPECT_STREQ(buffer, c.text) << c.key << " in " << c.size;
  }
  EXPECT_EQ(ruqKeyboardGetDisplayName(nullptr, 52, 16), 1);
  EXPECT_EQ(ruqKeyboardGetError(), ERR_PARAM);
}

// Any nonzero integer counts as yes, so 7 reads back as 1.
TEST_F(Keyboard, PropertiesFromSettingsAndPlatform) {
  struct Case {
    const char* settings;
    int32_t keypad, alpha, direction;
  } const cases[] = {
      {"", 0, 1, 0},
      {"KeyboardHasKeypad = 1\nKeyboardHasAlphaKeys = 0\nKeyboardHasDirectionKeys = 7\n", 1, 0, 1},
      {"KeyboardHasAlphaKeys = 0\n", 0, 0, 0},
      {"KeyboardHasDirectionKeys = yes\n", 0, 1, 0},  // not an integer: the platform's answer
  };
  for (const Case& c : cases) {
    start(c.settings);
    EXPECT_EQ(ruqKeyboardGetInt(RUQ_KEYBOARD_PROP_KEYPAD), c.keypad) << c.settings;
    EXPECT_EQ(ruqKeyboardGetInt(RUQ_KEYBOARD_PROP_ALPHA_KEYS), c.alpha) << c.settings;
    EXPECT_EQ(ruqKeyboardGetInt(RUQ_KEYBOARD_PROP_DIRECTION_KEYS), c.direction) << c.settings;
    EXPECT_EQ(ruqKeyboardGetInt(RUQ_KEYBOARD_PROP_ROTATION), 0);
    EXPECT_EQ(ruqKeyboardGetInt(RUQ_KEYBOARD_PROP_CHAR_INPUT), 0);
  }
  EXPECT_EQ(ruqKeyboardGetInt(5), -1);
  EXPECT_EQ(ruqKeyboardGetError(), ERR_PARAM);

  struct Set {
    // Property 4 accepts only 0 and 1; 3 and 0 refuse even those values.
    int32_t property, value, result;
  } const sets[] = {{4, 1, 0}, {4, 0, 0}, {4, 2, 1}, {4, -1, 1}, {3, 0, 1}, {0, 1, 1}};
  for (const Set& s : sets) {
    EXPECT_EQ(ruqKeyboardSetInt(s.property, s.value), s.result) << s.property << "=" << s.value;
    EXPECT_EQ(ruqKeyboardGetError(), s.result ? ERR_PARAM : ERR_NONE);
  }
}

TEST_F(Keyboard, AnyKeyIsTheLowestThatWentDown) {
  EXPECT_EQ(ruqKeyboardAnyKey(), 0);
  // 40 goes down first and stays down, yet 30 is reported: the lowest code wins, not the earliest
  // press.
  keyEvent(40, 1);
  keyEvent(30, 1);
  keyEvent(30, 0);
  ruqKeyboardUpdate();
  EXPECT_EQ(ruqKeyboardAnyKey(), 30) << "went down and up since the update still counts";
  ruqKeyboardUpdate();
  EXPECT_EQ(ruqKeyboardAnyKey(), 0) << "40 is still held, but went down an update ago";
}

TEST_F(Keyboard, BadCodesAndASwitchedOffDevice) {
  // Codes end at 210, the last abstract key, so 211 is the first one beyond the range.
  for (int32_t key : {-1, 211, 1000}) {
    EXPECT_EQ(ruqKeyboardGetState(key), 0);
    EXPECT_EQ(ruqKeyboardGetError(), ERR_PARAM) << key;
  }
  keyEvent(0, 1);
  keyEvent(211, 1);
  EXPECT_TRUE(deliver().empty());

  keyEvent(kA, 1);
  ruqKeyboardUpdate();
  devicesStop(SW_KEYBOARD);
  EXPECT_EQ(ruqKeyboardGetState(kA), 0);
  EXPECT_EQ(ruqKeyboardGetError(), ERR_UNAVAIL);
  EXPECT_EQ(ruqKeyboardUpdate(), 1);
  ruqKeyboardClearState();
  EXPECT_EQ(ruqKeyboardGetError(), ERR_UNAVAIL);
  keyboardReleaseAll(1);
  EXPECT_EQ(ruqKeyboardGetError(), ERR_UNAVAIL);
  // The press of A was queued before the device stopped; it is cleared out here so that the last
  // check speaks only of Space.
  deliver();
  keyEvent(kSpace, 1);
  EXPECT_TRUE(deliver().empty()) << "events are ignored while the device is off";
}

// Releases go to the keys that were down at the last update, in ascending order of code: Space
// (8), then B (24). Enter was pressed after that update and gets none. Keys and queued characters
// are forgotten whether or not releases are sent.
TEST_F(Keyboard, ReleaseAllSendsReleasesOnlyWhenAsked) {
  constexpr int32_t kB = 24;  // a key no abstract key stands for
  for (int send : {0, 1}) {
    start("");
    keyEvent(kB, 1);
    keyEvent(kSpace, 1);
    ruqKeyboardUpdate();
    keyEvent(kEnter, 1);  // down, but not yet seen by the application
    ASSERT_EQ(ruqKeyboardSetInt(RUQ_KEYBOARD_PROP_CHAR_INPUT, 1), 0);
    charEvent('q');
    deliver();
    keyboardReleaseAll(send);
    std::vector<Delivered> expected;
    if (send) expected = {keyCall(kSpace, 0), keyCall(kB, 0)};
    EXPECT_EQ(deliver(), expected) << "send " << send;
    ruqKeyboardUpdate();
    // Zero and not 0x04: a key let go this way does not show up as released at the next update.
    EXPECT_EQ(ruqKeyboardGetState(kB), 0);
    EXPECT_EQ(ruqKeyboardGetState(kEnter), 0);
    EXPECT_EQ(ruqKeyboardGetChar(), RUQ_KEY_NO_CHAR);
  }
}

TEST_F(Keyboard, ClearStateForgetsKeysAndCharacters) {
  ruqKeyboardSetInt(RUQ_KEYBOARD_PROP_CHAR_INPUT, 1);
  keyEvent(kA, 1);
  ruqKeyboardUpdate();
  charEvent('c');
  ruqKeyboardClearState();
  EXPECT_EQ(ruqKeyboardGetState(kA), 0);
  EXPECT_EQ(ruqKeyboardGetChar(), RUQ_KEY_NO_CHAR);
  // The update must not bring A back from the press made before the clear.
  ruqKeyboardUpdate();
  EXPECT_EQ(ruqKeyboardGetState(kA), 0);
  keyEvent(kA, 1);  // the key counts as up again, so a press is a press
  ruqKeyboardUpdate();
  EXPECT_EQ(ruqKeyboardGetState(kA), 0x03);
}

// Property 11 is 1 when any pair of AbsBSK names LSK, which its default does. Property 17 is 1
// when the first pair of AbsASK is LSK, and 18 is the opposite of 17.
TEST_F(Keyboard, DeviceProperties11And17And18) {
  struct Case {
    const char* settings;
    int32_t property11, property17, property18;
  } const cases[] = {
      {"", 1, 0, 1},
      {"AbsBSK = Space\n", 0, 0, 1},
      {"AbsBSK = Space\nAbsBSK2 = LSK\n", 1, 0, 1},
      {"AbsASK = LSK\n", 1, 1, 0},
      {"AbsASK = Space\nAbsASK2 = LSK\n", 1, 0, 1},  // only the first pair decides
      // The last key's pair finds no room when the first takes six more.
      {"AbsGameA2 = 1\nAbsGameA3 = 2\nAbsGameA4 = 3\nAbsGameA5 = 4\nAbsGameA6 = 5\nAbsGameA7 = 6\n",
       0, 0, 1},
  };
  for (const Case& c : cases) {
    start(c.settings);
    EXPECT_EQ(ruqDeviceGetInt(11), c.property11) << c.settings;
    EXPECT_EQ(keyboardOrientationValue(17), c.property17) << c.settings;
    EXPECT_EQ(keyboardOrientationValue(18), c.property18) << c.settings;
  }
  devicesStop(SW_KEYBOARD);
  EXPECT_EQ(ruqDeviceGetInt(11), 0);
}

// Only the first pair counts, so AbsOk2 does not show. The result is 0 for an abstract key whose
// setting names no key, and also for a code that is not an abstract key.
TEST_F(Keyboard, AFirstMappedKeyForThePlatform) {
  start("AbsOk = Space\nAbsOk2 = Enter\nAbsGameD = nothing\n");
  EXPECT_EQ(abstractKeyFirst(208), kSpace);
  EXPECT_EQ(abstractKeyFirst(200), kQ);
  EXPECT_EQ(abstractKeyFirst(203), 0);
  EXPECT_EQ(abstractKeyFirst(kA), 0);
}

}  // namespace
