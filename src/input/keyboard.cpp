// The Keyboard device: live and snapshot key states, key and character
// callbacks, the character queue and the abstract keys mapped by configuration.
#include "input/keyboard.h"

#include <stdio.h>
#include <string.h>

#include <ruq/keyboard.h>

#include "config/config.h"
#include "core/callbacks.h"
#include "core/device_info.h"
#include "core/error.h"
#include "core/host.h"
#include "core/state.h"
#include "core/timer.h"
#include "diag/format.h"

namespace {

// Turns key and character events into states the application polls and callbacks it receives.
// keyEvent changes the live bytes and queues callbacks; ruqKeyboardUpdate copies the live bytes to
// the snapshot that ruqKeyboardGetState and ruqKeyboardAnyKey read. Characters bypass the snapshot
// and wait in a ring until ruqKeyboardGetChar takes them. Abstract keys are answered from real
// ones, through a list of pairs that keyboardStart builds from configuration.
constexpr uint32_t ONCE_KEYBOARD = 5;
// Eleven abstract keys with one pair apiece leave five entries for numbered extras; addMapping
// drops a pair that finds no free entry.
constexpr int kMappingCapacity = 16;
constexpr int kCharQueueCapacity = 16;
constexpr int32_t kPlainKeyLimit = KEY_ABSTRACT_FIRST;  // codes below are real keys

constexpr int32_t kKeyVolumeUp = 80, kKeyVolumeDown = 81;
constexpr int32_t kKeyLsk = 73, kAbstractAsk = 209, kAbstractBsk = 210;

// Bits of the configured-properties mask.
constexpr uint32_t kHasKeypad = 0x1, kHasAlphaKeys = 0x2, kHasDirectionKeys = 0x4;

struct KeyMapping {
  int32_t abstractCode;  // 0 with key 0: a free entry
  int32_t key;
};

struct KeyboardState {
  uint8_t live[KEY_CODE_LAST + 1];
  uint8_t snapshot[KEY_CODE_LAST + 1];
  uint16_t chars[kCharQueueCapacity];
  // The oldest character sits at charHead, and the next one goes to (charHead + charCount) % 16.
  uint8_t charHead;
  uint8_t charCount;
  uint8_t charInputEnabled;
  uint8_t rotationEnabled;
  uint32_t configuredMask;
  uint32_t configuredValues;
  KeyMapping mappings[kMappingCapacity];
  int32_t orientationValues[2];  // Device properties 17 and 18
};
KeyboardState keyboard;

bool keyboardOn() { return deviceEnabled(SW_KEYBOARD) != 0; }

// The platform's answers where configuration says nothing: this platform has
// alphabetic keys and neither keypad nor direction keys, and never turns the
// direction keys.
constexpr uint32_t kPlatformProperties = kHasAlphaKeys;
constexpr int32_t kPlatformRotation = 0;

// Chosen bit by bit: KeyboardHasAlphaKeys set to 0 gives mask 0x2 and values 0, so that answer is
// 0, while the other two questions still go to the platform's properties.
int32_t hasKeys(uint32_t bit) {
  uint32_t values = keyboard.configuredMask & bit ? keyboard.configuredValues : kPlatformProperties;
  return (values & bit) ? 1 : 0;
}

void addMapping(int32_t abstractCode, int32_t key) {
  for (KeyMapping& mapping : keyboard.mappings) {
    if (mapping.abstractCode == 0 && mapping.key == 0) {
      mapping = {abstractCode, key};
      return;
    }
  }
}

// "AbsGameA" (or its default), then "AbsGameA2", "AbsGameA3", ... until one
// is missing.
void readMappings() {
  memset(keyboard.mappings, 0, sizeof keyboard.mappings);
  char value[CONFIG_VALUE_SIZE];
  char numbered[64];
  for (int32_t code = KEY_ABSTRACT_FIRST; code < KEY_ABSTRACT_FIRST + KEY_ABSTRACT_COUNT; code++) {
    const char* name = abstractKeyName(code);
    // A configured name that is no key gives 0, not the default. Such a pair takes up an entry but
    // matches no event, as keyEvent refuses key 0.
    int32_t key = configGetRuqString(name, value) == 0 ? keyFromName(value) : abstractKeyDefault(code);
    addMapping(code, key);
    for (int n = 2;; n++) {
      formatTextN(numbered, sizeof numbered, "%s%d", name, n);
      if (configGetRuqString(numbered, value) != 0) break;
      addMapping(code, keyFromName(value));
    }
  }
}

void readConfiguredProperties() {
  struct {
    const char* setting;
    uint32_t bit;
  } const settings[] = {
      {"KeyboardHasDirectionKeys", kHasDirectionKeys},
      {"KeyboardHasAlphaKeys", kHasAlphaKeys},
      {"KeyboardHasKeypad", kHasKeypad},
  };
  for (const auto& entry : settings) {
    int32_t value;
    // Without a readable setting the mask bit stays clear, and hasKeys falls back to the
    // platform's answer.
    if (configGetRuqIntChecked(entry.setting, &value) != 0) continue;
    keyboard.configuredMask |= entry.bit;
    if (value != 0) keyboard.configuredValues |= entry.bit;
  }
}

// Which soft key is the "accept" one follows from where the abstract ASK key
// sits: on the left soft key, property 17 is the left one. The values are
// kept here, unturned; the surface turns them by its rotation when asked.
void setOrientationValues() {
  // One of the two is 1 after the first run, so a non-zero value means the choice was already made
  // and is kept.
  if (keyboard.orientationValues[0] != 0 || keyboard.orientationValues[1] != 0) return;
  bool askOnLeft = false;
  for (const KeyMapping& mapping : keyboard.mappings) {
    // The first pair for this key decides. The default key 72 gives the values 0 and 1; AbsASK
    // configured as LSK (73) gives 1 and 0.
    if (mapping.abstractCode == kAbstractAsk) {
      askOnLeft = mapping.key == kKeyLsk;
      break;
    }
  }
  keyboard.orientationValues[0] = askOnLeft ? 1 : 0;
  keyboard.orientationValues[1] = askOnLeft ? 0 : 1;
}

int keyboardStart() {
  stateOnceInit(ONCE_KEYBOARD, &keyboard, sizeof keyboard);
  // The setting is phrased as a disable and defaults to 1, so characters are refused until
  // ruqKeyboardSetInt turns them on.
  keyboard.charInputEnabled = configGetRuqBool("KeyboardCharDisabledAtStart", 1) ? 0 : 1;
  keyboard.rotationEnabled = configGetRuqBool("DpadRotateWithNumpad", 0);
  // setOrientationValues searches these pairs, so they have to be read before it runs.
  readMappings();
  setOrientationValues();
  readConfiguredProperties();
  return 0;
}

void keyboardStop() { stateOnceClear(ONCE_KEYBOARD); }

void raiseKey(int32_t key, int32_t pressed) {
  ruqKeyboardKeyInfo info = {key, pressed};
  callbackQueue(DEV_KEYBOARD, RUQ_KEYBOARD_CB_KEY, &info, sizeof info, nullptr, 0, nullptr, nullptr);
}

void clearStates() {
  memset(keyboard.live, 0, sizeof keyboard.live);
  memset(keyboard.snapshot, 0, sizeof keyboard.snapshot);
  keyboard.charHead = 0;
  keyboard.charCount = 0;
}

}  // namespace

const Device keyboardDevice = {
    .name = "Keyboard",
    .switchBit = SW_KEYBOARD,
    .onFailure = StartFailure::Optional,
    .start = keyboardStart,
    .stop = keyboardStop,
};

void keyEvent(int32_t key, int32_t pressed) {
  // Key 0 is what keyFromSdl gives for a symbol without a key, so such an event ends here.
  if (!keyboardOn() || key < 1 || key > KEY_CODE_LAST) return;
  int32_t rotation = kPlatformRotation;
  if (keyboard.rotationEnabled && key >= RUQ_KEY_LEFT && key <= RUQ_KEY_DOWN && rotation != 0) {
    key = (key - RUQ_KEY_LEFT + rotation) % 4 + RUQ_KEY_LEFT;
  }
  uint8_t& state = keyboard.live[key];
  if (pressed) {
    if (state & RUQ_KEY_STATE_DOWN) return;
    // The went-down bit stays until the next update, so a key pressed and released between two
    // updates still shows up in the snapshot.
    state |= RUQ_KEY_STATE_DOWN | RUQ_KEY_STATE_WENT_DOWN;
  } else {
    if (!(state & RUQ_KEY_STATE_DOWN)) return;
    state = uint8_t((state & ~RUQ_KEY_STATE_DOWN) | RUQ_KEY_STATE_WENT_UP);
    if (key == kKeyVolumeUp) deviceVolumeKey(1);
    if (key == kKeyVolumeDown) deviceVolumeKey(0);
  }
  raiseKey(key, pressed);
  // After the real key comes one callback for each pair that names it: by default key 39 raises 39
  // and then 200.
  for (const KeyMapping& mapping : keyboard.mappings) {
    if (mapping.abstractCode != 0 && mapping.key == key) raiseKey(mapping.abstractCode, pressed);
  }
}

void charEvent(uint16_t character) {
  if (!keyboardOn() || character == RUQ_KEY_NO_CHAR || !keyboard.charInputEnabled) return;
  callbackQueue(DEV_KEYBOARD, RUQ_KEYBOARD_CB_CHAR, &character, sizeof character, nullptr, 0,
                nullptr, nullptr);
  // A full queue loses its oldest character, never the newest.
  if (keyboard.charCount == kCharQueueCapacity) {
    // With head 0 and 16 characters, the head moves to 1 and the count drops to 15, so the new
    // character lands at (1 + 15) % 16 = 0, where the oldest was.
    keyboard.charHead = uint8_t((keyboard.charHead + 1) % kCharQueueCapacity);
    keyboard.charCount--;
  }
  keyboard.chars[(keyboard.charHead + keyboard.charCount) % kCharQueueCapacity] = character;
  keyboard.charCount++;
}

void keyboardReleaseAll(int sendEvents) {
  if (!keyboardOn()) {
    errorSet(DEV_KEYBOARD, ERR_UNAVAIL, SEV_FAILURE);
    return;
  }
  if (sendEvents) {
    for (int32_t key = 0; key < kPlainKeyLimit; key++) {
      // The snapshot picks the keys the application saw held, and keyEvent then checks the live
      // byte, so a key released since the last update is not reported twice. clearStates wipes the
      // went-up bits afterwards, so the release is heard through callbacks and not by polling.
      if (keyboard.snapshot[key] & RUQ_KEY_STATE_DOWN) keyEvent(key, 0);
    }
  }
  clearStates();
}

int32_t abstractKeyFirst(int32_t abstractCode) {
  for (const KeyMapping& mapping : keyboard.mappings) {
    if (mapping.abstractCode != 0 && mapping.abstractCode == abstractCode) return mapping.key;
  }
  return 0;
}

int32_t keyboardMapsBskToLsk() {
  if (!keyboardOn()) return 0;
  for (const KeyMapping& mapping : keyboard.mappings) {
    if (mapping.abstractCode == kAbstractBsk && mapping.key == kKeyLsk) return 1;
  }
  return 0;
}

int32_t keyboardOrientationValue(int32_t property) {
  if (!keyboardOn()) return 0;
  if (property == 17) return keyboard.orientationValues[0];
  if (property == 18) return keyboard.orientationValues[1];
  return 0;
}

extern "C" uint8_t ruqKeyboardAnyKey(void) {
  for (int32_t key = 0; key < kPlainKeyLimit; key++) {
    // Gives the lowest code that went down before the last update; a key merely held does not
    // count. Codes here stay below 200, so they fit the byte.
    if (keyboard.snapshot[key] & RUQ_KEY_STATE_WENT_DOWN) return uint8_t(key);
  }
  return 0;
}

extern "C" void ruqKeyboardClearState(void) {
  if (!keyboardOn()) {
    errorSet(DEV_KEYBOARD, ERR_UNAVAIL, SEV_FAILURE);
    return;
  }
  // A key still held is forgotten too, so keyEvent ignores its later release.
  clearStates();
}

extern "C" int32_t ruqKeyboardGetChar(void) {
  // charEvent refuses this value, so it cannot be mistaken for a queued character.
  if (keyboard.charCount == 0) return RUQ_KEY_NO_CHAR;
  uint16_t character = keyboard.chars[keyboard.charHead];
  keyboard.charHead = uint8_t((keyboard.charHead + 1) % kCharQueueCapacity);
  keyboard.charCount--;
  return character;
}

extern "C" int32_t ruqKeyboardGetDisplayName(char* buffer, int32_t key, int32_t size) {
  if (!buffer && size > 0) {
    errorSet(DEV_KEYBOARD, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  if (abstractKeyName(key)) {
    // By default 200 becomes 39 and is shown as Q. An abstract key with no real key behind it
    // fails without setting an error.
    int32_t first = abstractKeyFirst(key);
    if (first == 0) return 1;
    key = first;
  }
  // Has to precede the length arithmetic, since size_t(0) - 1 wraps to a huge limit. A size of 0
  // or less succeeds with nothing written, even with a null buffer.
  if (size <= 0) return 0;
  const char* name = keyDisplayName(key);
  size_t length = strlen(name);
  if (length > size_t(size) - 1) length = size_t(size) - 1;
  memcpy(buffer, name, length);
  buffer[length] = 0;
  return 0;
}

extern "C" int32_t ruqKeyboardGetInt(int32_t property) {
  switch (property) {
    case RUQ_KEYBOARD_PROP_KEYPAD:
      return hasKeys(kHasKeypad);
    case RUQ_KEYBOARD_PROP_ALPHA_KEYS:
      return hasKeys(kHasAlphaKeys);
    case RUQ_KEYBOARD_PROP_DIRECTION_KEYS:
      return hasKeys(kHasDirectionKeys);
    case RUQ_KEYBOARD_PROP_ROTATION:
      return kPlatformRotation;
    case RUQ_KEYBOARD_PROP_CHAR_INPUT:
      return keyboard.charInputEnabled;
    default:
      errorSet(DEV_KEYBOARD, ERR_PARAM, SEV_FAILURE);
      return -1;
  }
}

extern "C" int32_t ruqKeyboardGetState(int32_t key) {
  if (!keyboardOn()) {
    errorSet(DEV_KEYBOARD, ERR_UNAVAIL, SEV_FAILURE);
    return 0;
  }
  if (key < 0 || key > KEY_CODE_LAST) {
    errorSet(DEV_KEYBOARD, ERR_PARAM, SEV_FAILURE);
    return 0;
  }
  if (key < KEY_ABSTRACT_FIRST) return keyboard.snapshot[key];
  // The states of the mapped keys are merged, so with one held and another just released both the
  // down and the went-up bits are set.
  uint8_t combined = 0;
  for (const KeyMapping& mapping : keyboard.mappings) {
    if (mapping.abstractCode == key && mapping.key >= 0 && mapping.key <= KEY_CODE_LAST) {
      combined |= keyboard.snapshot[mapping.key];
    }
  }
  return combined;
}

extern "C" int32_t ruqKeyboardSetInt(int32_t property, int32_t value) {
  if (property != RUQ_KEYBOARD_PROP_CHAR_INPUT || (value != 0 && value != 1)) {
    errorSet(DEV_KEYBOARD, ERR_PARAM, SEV_FAILURE);
    return 1;
  }
  keyboard.charInputEnabled = uint8_t(value);
  return 0;
}

extern "C" int32_t ruqKeyboardUpdate(void) {
  if (!keyboardOn()) return 1;
  // Pumped before the copy, so key events it delivers are in this snapshot and not the next.
  platformPump(timerNow());
  for (int32_t key = 0; key <= KEY_CODE_LAST; key++) {
    keyboard.snapshot[key] = keyboard.live[key];
    // A change is reported in one snapshot, while the down bit carries over until the release.
    keyboard.live[key] &= uint8_t(~(RUQ_KEY_STATE_WENT_DOWN | RUQ_KEY_STATE_WENT_UP));
  }
  return 0;
}
