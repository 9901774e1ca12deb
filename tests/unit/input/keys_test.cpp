/*
 * Checks the fixed tables behind the keyboard: setting names to key codes, SDL symbols to key
 * codes, key codes to display names, and the abstract keys with their names and defaults. These
 * are plain lookups that need no started device, so the tests do without the input fixture. Code 0
 * stands for no key throughout, and the rows include the neighbours of each range to pin down
 * where it ends.
 */
#include <gtest/gtest.h>

#include "input/keys.h"

namespace {

// Numbered names are runs that count up from a first code: "7" is 13 + 7 = 20, F9 is 49 + 8 = 57
// and Button08 is 89 + 7 = 96. One leading zero is allowed before a single digit, so F09 is F9 but
// F010 is nothing. F11 and F12 lie outside the run of F1 to F10. Single letters are the one place
// where case does not matter.
TEST(Keys, NamesGiveTheirCodes) {
  struct Case {
    const char* name;
    int32_t code;
  } const cases[] = {
      {"Esc", 1},        {"Backspace", 3},   {"Space", 8},       {"Down", 12},
      {"0", 13},         {"7", 20},          {"A", 23},          {"a", 23},
      {"z", 48},         {"F1", 49},         {"F01", 49},        {"F9", 57},
      {"F09", 57},       {"F10", 58},        {"F11", 97},        {"F12", 98},
      {"NumPad0", 59},   {"NumPad07", 66},   {"NumPad9", 68},    {"NumPadEnter", 71},
      {"RSK", 72},       {"LSK", 73},        {"Ok", 78},         {"CLR", 79},
      {"VolDown", 81},   {"HomePage", 88},   {"Button1", 89},    {"Button08", 96},
      {"Alt", 99},       {"Comma", 104},     {"Minus", 113},     {"Home", 119},
      {"At", 125},       {"Search", 128},
      // Exact case, no names for keys the table leaves unnamed, no numbers
      // outside a run, and nothing that merely starts like a name.
      {"esc", 0},        {"SPACE", 0},       {"Slash", 0},       {"Insert", 0},
      {"F0", 0},         {"F010", 0},        {"Button9", 0},     {"Button0", 0},
      {"NumPad10", 0},   {"Spacebar", 0},    {"", 0},            {"AbsGameA", 0},
      {"ab", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(keyFromName(c.name), c.code) << '"' << c.name << '"';
  // A null name is answered like an unknown one.
  EXPECT_EQ(keyFromName(nullptr), 0);
}

// Runs keep a constant distance: letters are the symbol less 74, so 97 gives 23 and 122 gives 48,
// and digits are the symbol less 35. The capital letter symbol 65 gives nothing, as do negative
// symbols and those beyond the tables.
TEST(Keys, SdlSymbolsGiveTheirKeys) {
  struct Case {
    int32_t symbol;
    int32_t key;
  } const cases[] = {
      {27, 73},  {229, 72}, {231, 0},   // escape is the left soft key; 231 gives nothing
      {278, 119}, {279, 87}, {308, 99}, {307, 101}, {313, 101}, {305, 100},
      {303, 102},  // the special table wins over the general table's 74
      {268, 77}, {300, 117}, {46, 105}, {59, 108}, {44, 104}, {39, 109}, {47, 106},
      {92, 107}, {93, 111}, {91, 110},
      {9, 2},    {8, 3},     {13, 4},   {304, 5},  {306, 6},  {32, 8},
      {276, 9},  {273, 10},  {275, 11}, {274, 12},
      {48, 13},  {57, 22},   {97, 23},  {122, 48}, {282, 49}, {291, 58},
      {256, 59}, {265, 68},  {270, 69}, {269, 70}, {271, 71}, {35, 76},  {42, 77},
      {0, 0},    {65, 0},    {123, 0},  {292, 0},  {320, 0},  {1000, 0}, {-1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(keyFromSdl(c.symbol), c.key) << "symbol " << c.symbol;
}

// A display name need not be a name that the settings accept: code 118 shows "Insert", which
// keyFromName does not know, and code 3 is "Backspace" in settings but "Bspc" here. Codes without
// a name, outside the range or belonging to abstract keys give "###" and not null, so the result
// can be printed as it is.
TEST(Keys, DisplayNames) {
  struct Case {
    int32_t code;
    const char* display;
  } const cases[] = {
      {0, "###"},     {1, "Esc"},       {3, "Bspc"},      {4, "CR"},       {7, "###"},
      {8, "Spc"},     {13, "0"},        {22, "9"},        {23, "A"},       {48, "Z"},
      {49, "F1"},     {52, "F4"},       {57, "F9"},       {58, "F10"},     {59, "NP0"},
      {61, "NP2"},    {68, "NP9"},      {69, "NPPlus"},   {70, "NPMin"},   {71, "NUMPCR"},
      {76, "#"},      {77, "*"},        {79, "Clr"},      {81, "VolDwn"},  {82, "Cam"},
      {89, "BT1"},    {90, "BT2"},      {96, "BT8"},      {97, "F11"},     {100, "R Ctrl"},
      {103, "Backtick"}, {107, "Back Slash"}, {108, "###"}, {110, "L Brkt"}, {112, "Equals"},
      {118, "Insert"}, {125, "@"},      {128, "Search"},  {129, "###"},    {150, "###"},
      {199, "###"},   {200, "###"},     {210, "###"},     {211, "###"},    {-1, "###"},
  };
  for (const Case& c : cases) EXPECT_STREQ(keyDisplayName(c.code), c.display) << "code " << c.code;
}

// The defaults are ordinary key codes, so AbsOk starts on Ok (78), AbsASK on RSK (72) and AbsBSK
// on LSK (73).
TEST(Keys, AbstractKeysAndTheirDefaults) {
  struct Case {
    int32_t code;
    const char* name;
    int32_t defaultKey;
  } const cases[] = {
      {200, "AbsGameA", 39}, {201, "AbsGameB", 45}, {202, "AbsGameC", 27}, {203, "AbsGameD", 40},
      {204, "AbsUp", 23},    {205, "AbsDown", 41},  {206, "AbsLeft", 26},  {207, "AbsRight", 28},
      {208, "AbsOk", 78},    {209, "AbsASK", 72},   {210, "AbsBSK", 73},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(abstractKeyName(c.code), c.name);
    EXPECT_EQ(abstractKeyDefault(c.code), c.defaultKey) << c.name;
  }
  // Just outside 200 to 210 there is no name and no default, so a caller has to expect null here,
  // unlike with keyDisplayName.
  EXPECT_EQ(abstractKeyName(199), nullptr);
  EXPECT_EQ(abstractKeyName(211), nullptr);
  EXPECT_EQ(abstractKeyDefault(211), 0);
}

}  // namespace
