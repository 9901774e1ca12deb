// Keyboard: key states, key and character callbacks, a character queue and
// abstract game keys mapped by configuration.
#ifndef RUQ_KEYBOARD_H
#define RUQ_KEYBOARD_H

#include "types.h"
#include "callback.h"
#include "errors.h"

RUQ_EXTERN_C_BEGIN

// Key codes.
enum {
  RUQ_KEY_NONE = 0,
  RUQ_KEY_ESC = 1,
  RUQ_KEY_TAB = 2,
  RUQ_KEY_BACKSPACE = 3,
  RUQ_KEY_ENTER = 4,
  RUQ_KEY_SHIFT = 5,
  RUQ_KEY_CONTROL = 6,
  RUQ_KEY_SPACE = 8,
  RUQ_KEY_LEFT = 9,
  RUQ_KEY_UP = 10,
  RUQ_KEY_RIGHT = 11,
  RUQ_KEY_DOWN = 12,
  RUQ_KEY_0 = 13,           // RUQ_KEY_0 + n for the digit n
  RUQ_KEY_9 = 22,
  RUQ_KEY_A = 23,           // RUQ_KEY_A + n for the n-th letter
  RUQ_KEY_Z = 48,
  RUQ_KEY_F1 = 49,          // F1 to F10 in order
  RUQ_KEY_F10 = 58,
  RUQ_KEY_NUMPAD0 = 59,     // NumPad0 to NumPad9 in order
  RUQ_KEY_NUMPAD9 = 68,
  RUQ_KEY_NUMPAD_PLUS = 69,
  RUQ_KEY_NUMPAD_MINUS = 70,
  RUQ_KEY_NUMPAD_ENTER = 71,
  RUQ_KEY_RSK = 72,
  RUQ_KEY_LSK = 73,
  RUQ_KEY_LS = 74,
  RUQ_KEY_RS = 75,
  RUQ_KEY_HASH = 76,
  RUQ_KEY_STAR = 77,
  RUQ_KEY_OK = 78,
  RUQ_KEY_CLR = 79,
  RUQ_KEY_VOL_UP = 80,
  RUQ_KEY_VOL_DOWN = 81,
  RUQ_KEY_CAMERA = 82,
  RUQ_KEY_MIC = 83,
  RUQ_KEY_FN = 84,
  RUQ_KEY_SYM = 85,
  RUQ_KEY_ACCEPT = 86,
  RUQ_KEY_END = 87,
  RUQ_KEY_HOME_PAGE = 88,
  RUQ_KEY_BUTTON1 = 89,     // Button1 to Button8 in order
  RUQ_KEY_BUTTON8 = 96,
  RUQ_KEY_F11 = 97,
  RUQ_KEY_F12 = 98,
  RUQ_KEY_ALT = 99,
  RUQ_KEY_RIGHT_CONTROL = 100,
  RUQ_KEY_RIGHT_ALT = 101,
  RUQ_KEY_RIGHT_SHIFT = 102,
  RUQ_KEY_BACKTICK = 103,
  RUQ_KEY_COMMA = 104,
  RUQ_KEY_PERIOD = 105,
  RUQ_KEY_SLASH = 106,
  RUQ_KEY_BACKSLASH = 107,
  RUQ_KEY_LEFT_BRACKET = 110,
  RUQ_KEY_RIGHT_BRACKET = 111,
  RUQ_KEY_EQUALS = 112,
  RUQ_KEY_MINUS = 113,
  RUQ_KEY_INSERT = 118,
  RUQ_KEY_HOME = 119,
  RUQ_KEY_AT = 125,
  RUQ_KEY_BACK = 126,
  RUQ_KEY_MENU = 127,
  RUQ_KEY_SEARCH = 128,

  // Abstract keys: each stands for the real keys configuration maps to it.
  RUQ_KEY_ABS_GAME_A = 200,
  RUQ_KEY_ABS_GAME_B = 201,
  RUQ_KEY_ABS_GAME_C = 202,
  RUQ_KEY_ABS_GAME_D = 203,
  RUQ_KEY_ABS_UP = 204,
  RUQ_KEY_ABS_DOWN = 205,
  RUQ_KEY_ABS_LEFT = 206,
  RUQ_KEY_ABS_RIGHT = 207,
  RUQ_KEY_ABS_OK = 208,
  RUQ_KEY_ABS_ASK = 209,
  RUQ_KEY_ABS_BSK = 210,

  RUQ_KEY_COUNT = 211
};

// Bits of a key state (also used by the pointer).
enum {
  RUQ_KEY_STATE_DOWN = 0x01,
  RUQ_KEY_STATE_WENT_DOWN = 0x02,  // since the previous update
  RUQ_KEY_STATE_WENT_UP = 0x04     // since the previous update
};

// No character waiting (ruqKeyboardGetChar).
enum {
  RUQ_KEY_NO_CHAR = 0xFFFF
};

enum {
  RUQ_KEYBOARD_PROP_KEYPAD = 0,
  RUQ_KEYBOARD_PROP_ALPHA_KEYS = 1,
  RUQ_KEYBOARD_PROP_DIRECTION_KEYS = 2,
  RUQ_KEYBOARD_PROP_ROTATION = 3,
  RUQ_KEYBOARD_PROP_CHAR_INPUT = 4  // settable: 1 queues characters
};

enum {
  RUQ_KEYBOARD_CALLBACK_COUNT = 2,
  RUQ_KEYBOARD_CB_KEY = 0,   // data: ruqKeyboardKeyInfo
  RUQ_KEYBOARD_CB_CHAR = 1   // data: uint16_t character
};

typedef struct ruqKeyboardKeyInfo {
  int32_t key;
  int32_t pressed;  // 1 pressed, 0 released
} ruqKeyboardKeyInfo;
RUQ_LAYOUT(sizeof(ruqKeyboardKeyInfo) == 8);

// The lowest key below 200 that went down since the previous update, or 0.
uint8_t ruqKeyboardAnyKey(void);
void ruqKeyboardClearState(void);
int32_t ruqKeyboardGetChar(void);
int32_t ruqKeyboardGetDisplayName(char* buffer, int32_t key, int32_t size);
int32_t ruqKeyboardGetInt(int32_t property);
int32_t ruqKeyboardGetState(int32_t key);
int32_t ruqKeyboardRegister(int32_t number, ruqCallback function, void* userData);
int32_t ruqKeyboardSetInt(int32_t property, int32_t value);
int32_t ruqKeyboardUnregister(int32_t number, ruqCallback function);
// Takes the key changes since the previous update into the states read above.
int32_t ruqKeyboardUpdate(void);

RUQ_EXTERN_C_END

#endif
