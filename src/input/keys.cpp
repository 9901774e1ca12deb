#include "input/keys.h"

#include <string.h>

namespace {

constexpr int32_t kDigit0 = 13, kLetterA = 23, kF1 = 49, kNumPad0 = 59, kButton1 = 89;

// Codes whose name and display name are written out; the runs of digits,
// letters, function keys, keypad digits and buttons are made by rule below.
struct NamedKey {
  int32_t code;
  const char* name;     // accepted by keyFromName; null when the key has none
  const char* display;  // shown for the key
};
constexpr NamedKey kNamedKeys[] = {
    {1, "Esc", "Esc"},
    {2, "Tab", "Tab"},
    {3, "Backspace", "Bspc"},
    {4, "Enter", "CR"},
    {5, "Shift", "Shift"},
    {6, "Control", "Ctrl"},
    {8, "Space", "Spc"},
    {9, "Left", "Left"},
    {10, "Up", "Up"},
    {11, "Right", "Right"},
    {12, "Down", "Down"},
    {58, "F10", "F10"},
    {69, "NumPadPlus", "NPPlus"},
    {70, "NumPadMinus", "NPMin"},
    {71, "NumPadEnter", "NUMPCR"},
    {72, "RSK", "RSK"},
    {73, "LSK", "LSK"},
    {74, "LS", "LS"},
    {75, "RS", "RS"},
    {76, "Hash", "#"},
    {77, "Star", "*"},
    {78, "Ok", "Ok"},
    {79, "CLR", "Clr"},
    {80, "VolUp", "VolUp"},
    {81, "VolDown", "VolDwn"},
    {82, "Camera", "Cam"},
    {83, "Mic", "Mic"},
    {84, "Fn", "Fn"},
    {85, "Sym", "Sym"},
    {86, "Accept", "Accept"},
    {87, "End", "End"},
    {88, "HomePage", "HomePage"},
    {97, "F11", "F11"},
    {98, "F12", "F12"},
    {99, "Alt", "Alt"},
    {100, nullptr, "R Ctrl"},
    {101, nullptr, "R Alt"},
    {102, nullptr, "R Shift"},
    {103, nullptr, "Backtick"},
    {104, "Comma", "Comma"},
    {105, "Period", "Period"},
    {106, nullptr, "Slash"},
    {107, nullptr, "Back Slash"},
    {110, nullptr, "L Brkt"},
    {111, nullptr, "R Brkt"},
    {112, nullptr, "Equals"},
    {113, "Minus", "Minus"},
    {118, nullptr, "Insert"},
    {119, "Home", "Home"},
    {125, "At", "@"},
    {126, "Back", "Back"},
    {127, "Menu", "Menu"},
    {128, "Search", "Search"},
};

// A run of keys named by a prefix and a number: F1 to F9, NumPad0 to NumPad9,
// Button1 to Button8. The names also take the number with a leading zero.
struct NumberedRun {
  int32_t firstCode;
  int32_t firstNumber;
  int32_t count;
  const char* prefix;
  const char* displayPrefix;
};
constexpr NumberedRun kRuns[] = {
    {kF1, 1, 9, "F", "F"},
    {kNumPad0, 0, 10, "NumPad", "NP"},
    {kButton1, 1, 8, "Button", "BT"},
};

// Display names of the numbered runs and of digits and letters, made once.
struct DisplayNames {
  char text[KEY_CODE_LAST + 1][4];
  DisplayNames() {
    memset(text, 0, sizeof text);
    for (int32_t i = 0; i < 10; i++) text[kDigit0 + i][0] = char('0' + i);
    for (int32_t i = 0; i < 26; i++) text[kLetterA + i][0] = char('A' + i);
    for (const NumberedRun& run : kRuns) {
      for (int32_t i = 0; i < run.count; i++) {
        char* out = text[run.firstCode + i];
        size_t length = strlen(run.displayPrefix);
        memcpy(out, run.displayPrefix, length);
        out[length] = char('0' + run.firstNumber + i);
      }
    }
  }
};
const DisplayNames kDisplayNames;

struct AbstractKey {
  const char* name;
  int32_t defaultKey;
};
constexpr AbstractKey kAbstractKeys[KEY_ABSTRACT_COUNT] = {
    {"AbsGameA", 39}, {"AbsGameB", 45}, {"AbsGameC", 27}, {"AbsGameD", 40},
    {"AbsUp", 23},    {"AbsDown", 41},  {"AbsLeft", 26},  {"AbsRight", 28},
    {"AbsOk", 78},    {"AbsASK", 72},   {"AbsBSK", 73},
};

// "F07" and "F7" both give 7 for the prefix "F"; -1 when `name` is not the
// prefix and one digit, or a zero and one digit.
int32_t numberAfter(const char* name, const char* prefix) {
  size_t length = strlen(prefix);
  if (strncmp(name, prefix, length) != 0) return -1;
  const char* digits = name + length;
  if (digits[0] == '0' && digits[1] >= '0' && digits[1] <= '9' && digits[2] == 0) return digits[1] - '0';
  if (digits[0] >= '0' && digits[0] <= '9' && digits[1] == 0) return digits[0] - '0';
  return -1;
}

// Symbols with a key of their own, looked up before the general table.
struct SymbolKey {
  int32_t symbol;
  int32_t key;
};
constexpr SymbolKey kSpecialSymbols[] = {
    {278, 119}, {279, 87},  {308, 99},  {307, 101}, {313, 101}, {305, 100},
    {303, 102}, {268, 77},  {300, 117}, {46, 105},  {59, 108},  {44, 104},
    {39, 109},  {47, 106},  {92, 107},  {93, 111},  {91, 110},
};

// The general table, as the lowest key code for each symbol: runs of codes
// whose symbols follow one another, then single codes. (The keys whose
// entries repeat an earlier symbol never win and are left out.)
struct SymbolRun {
  int32_t firstKey;
  int32_t firstSymbol;
  int32_t count;
};
constexpr SymbolRun kSymbolRuns[] = {
    {1, 27, 1},   {2, 9, 1},     {3, 8, 1},     {4, 13, 1},    {5, 304, 1},   {6, 306, 1},
    {8, 32, 1},   {9, 276, 1},   {10, 273, 1},  {11, 275, 1},  {12, 274, 1},  {13, 48, 10},
    {23, 97, 26}, {49, 282, 10}, {59, 256, 10}, {69, 270, 1},  {70, 269, 1},  {71, 271, 1},
    {74, 303, 1}, {76, 35, 1},   {77, 42, 1},
};

}  // namespace

int32_t keyFromName(const char* name) {
  if (!name || !name[0]) return 0;
  for (const NamedKey& key : kNamedKeys) {
    if (key.name && strcmp(name, key.name) == 0) return key.code;
  }
  for (const NumberedRun& run : kRuns) {
    int32_t number = numberAfter(name, run.prefix);
    if (number >= run.firstNumber && number < run.firstNumber + run.count) {
      return run.firstCode + number - run.firstNumber;
    }
  }
  if (name[1] == 0) {
    char c = name[0];
    if (c >= '0' && c <= '9') return kDigit0 + (c - '0');
    if (c >= 'A' && c <= 'Z') return kLetterA + (c - 'A');
    if (c >= 'a' && c <= 'z') return kLetterA + (c - 'a');
  }
  return 0;
}

int32_t keyFromSdl(int32_t symbol) {
  // The platform's escape key is the left soft key; 231 is a key the
  // platform sends that the application never sees.
  if (symbol == 229) return 72;
  if (symbol == 27) return 73;
  if (symbol == 231) return 0;
  for (const SymbolKey& special : kSpecialSymbols) {
    if (special.symbol == symbol) return special.key;
  }
  // The runs ascend by key code, so the first match is the lowest code.
  for (const SymbolRun& run : kSymbolRuns) {
    if (symbol >= run.firstSymbol && symbol < run.firstSymbol + run.count) {
      return run.firstKey + symbol - run.firstSymbol;
    }
  }
  return 0;
}

const char* keyDisplayName(int32_t code) {
  if (code < 0 || code > KEY_CODE_LAST) return "###";
  if (kDisplayNames.text[code][0]) return kDisplayNames.text[code];
  for (const NamedKey& key : kNamedKeys) {
    if (key.code == code) return key.display;
  }
  return "###";
}

const char* abstractKeyName(int32_t code) {
  if (code < KEY_ABSTRACT_FIRST || code >= KEY_ABSTRACT_FIRST + KEY_ABSTRACT_COUNT) return nullptr;
  return kAbstractKeys[code - KEY_ABSTRACT_FIRST].name;
}

int32_t abstractKeyDefault(int32_t code) {
  if (!abstractKeyName(code)) return 0;
  return kAbstractKeys[code - KEY_ABSTRACT_FIRST].defaultKey;
}
