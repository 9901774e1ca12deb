// Lookups, their error reports, and the application's export slots.
#include <string.h>

#include <string>

#include <ruq/config.h>

#include "config_fixture.h"
#include "core/state.h"

namespace {

// Checks how stored text comes back as integers, booleans and strings, through the host's own
// functions and through the ruqConfig calls. SetUp fills the store with values that convert,
// values that do not, and keys found in one section only. The tests look these up, then use
// takeError to see which code and severity were left. Because takeError also empties the record,
// the order of lookups and checks within a test matters.
class ConfigLookup : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    parse("[RUQ]\n"
          "Number = 42\n"
          "Word = maybe\n"
          "Big = 257\n"
          "Flag = on\n"
          "[core]\n"
          "MemRequired = 0x20000\n"
          "Broken = none\n");
    // Empties the error record, so that the first takeError of a test reports on that test's own
    // lookups.
    ruqConfigGetError();
  }

  // The code the lookup left, which GetError then clears.
  static int32_t takeError(int32_t* severity = nullptr) {
    // Has to come before the call below, while the error is still on record.
    if (severity) *severity = errorSeverity(DEV_CONFIG);
    return ruqConfigGetError();
  }
};

TEST_F(ConfigLookup, ParseValueWords) {
  // A result of 0 means converted, 1 refused; -99 in the last column shows that a refusal left the
  // output alone. Words match by their start in either case, so "offside" is off, but "o" is too
  // short for either word. Numbers follow C prefixes, so "010" is octal 8, and reading stops at
  // the first character that does not fit: "12abc" gives 12 and "0x" gives 0.
  const struct {
    const char* text;
    int result;
    int32_t value;
  } cases[] = {
      {"true", 0, 1},    {"ON", 0, 1},        {"on1", 0, 1},   {"true ", 0, 1},
      {"Truest", 0, 1},  {"off", 0, 0},       {"FALSE", 0, 0}, {"offside", 0, 0},
      {" 0x10", 0, 16},  {"\t\n-12", 0, -12}, {"010", 0, 8},   {"+7", 0, 7},
      {"12abc", 0, 12},  {"yes", 1, -99},     {"o", 1, -99},   {"", 1, -99},
      {"   ", 1, -99},   {"-", 1, -99},       {"0x", 0, 0},
  };
  for (const auto& c : cases) {
    int32_t value = -99;
    EXPECT_EQ(configParseValue(c.text, &value), c.result) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
  }
  int32_t value = 5;
  EXPECT_EQ(configParseValue(nullptr, &value), 1);
  EXPECT_EQ(value, 5);
}

TEST_F(ConfigLookup, IntegersBooleansAndDefaults) {
  int32_t value = -1;
  EXPECT_EQ(configGetInt("ruq", "number", &value), 0);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(configGetRuqInt("Number", 7), 42);
  EXPECT_EQ(configGetRuqInt("Missing", 7), 7);
  EXPECT_EQ(configGetRuqBool("Big", 0), 1) << "only the low 8 bits of 257";
  EXPECT_EQ(configGetRuqBool("Flag", 0), 1);
  // The default is cut to 8 bits like a stored value: 256 is 0x100, whose low byte is 0.
  EXPECT_EQ(configGetRuqBool("Missing", 256), 0);

  int32_t severity = -1;
  // "maybe" is neither a number nor a known word, so the caller gets the default 7, and only the
  // recorded error tells this from a real 7.
  EXPECT_EQ(configGetRuqInt("Word", 7), 7);
  EXPECT_EQ(takeError(&severity), ERR_DATA);
  EXPECT_EQ(severity, SEV_MISUSE);

  value = 3;
  EXPECT_NE(configGetRuqIntChecked("Word", &value), 0);
  EXPECT_EQ(value, 3) << "a failed lookup leaves the output alone";
  EXPECT_EQ(takeError(), ERR_DATA);
  EXPECT_EQ(configGetRuqIntChecked("Number", &value), 0);
  EXPECT_EQ(value, 42);
  // The key exists and converts, so the null output alone causes this refusal. It counts as
  // SEV_FAILURE here, whereas the string lookup rates its null section as SEV_MISUSE.
  EXPECT_NE(configGetRuqIntChecked("Number", nullptr), 0);
  EXPECT_EQ(takeError(&severity), ERR_PARAM);
  EXPECT_EQ(severity, SEV_FAILURE);
}

TEST_F(ConfigLookup, StringsAndTheirErrors) {
  char value[CONFIG_VALUE_SIZE] = "untouched";
  int32_t severity = -1;
  EXPECT_EQ(configGetRuqString("WORD", value), 0);
  EXPECT_STREQ(value, "maybe");
  EXPECT_EQ(takeError(), ERR_NONE);

  EXPECT_EQ(configGetString("ruq", "Missing", value), 1);
  // Still the text of the lookup before: a miss does not empty the buffer.
  EXPECT_STREQ(value, "maybe");
  EXPECT_EQ(takeError(&severity), ERR_NOT_FOUND);
  EXPECT_EQ(severity, SEV_EXPECTED);

  EXPECT_EQ(configGetString(nullptr, "Word", value), 1);
  EXPECT_EQ(takeError(&severity), ERR_PARAM);
  EXPECT_EQ(severity, SEV_MISUSE);
  EXPECT_EQ(configGetString("ruq", "Word", nullptr), 1);
  EXPECT_EQ(takeError(), ERR_PARAM);

  // At most 255 characters come back, whatever the store holds.
  std::string longValue(300, 'x');
  ASSERT_EQ(configSet(configKeyHash("ruq", "Long"), longValue.c_str()), 0);
  // Leaves no zero byte in the buffer, so the comparison below depends on the lookup ending the
  // text itself.
  memset(value, 'y', sizeof value);
  EXPECT_EQ(configGetRuqString("Long", value), 0);
  EXPECT_EQ(std::string(value), longValue.substr(0, 255));
}

TEST_F(ConfigLookup, TwoSections) {
  int32_t value = 65536;
  EXPECT_EQ(configGetIntFromSections("ruq", "core", "MemRequired", &value), 0);
  EXPECT_EQ(value, 0x20000) << "found in [core] when [RUQ] has none";

  value = 65536;
  EXPECT_EQ(configGetIntFromSections("ruq", "core", "Nowhere", &value), 1);
  EXPECT_EQ(value, 65536) << "the caller's default stays";

  // A value that does not convert is reported and the next section is tried.
  ASSERT_EQ(configSet(configKeyHash("ruq", "Broken"), "12"), 0);
  // [core] is asked first and holds "none", which does not convert; the 12 just set under "ruq"
  // then answers. The call succeeds, yet the ERR_DATA from the first section stays on record.
  EXPECT_EQ(configGetIntFromSections("core", "ruq", "Broken", &value), 0);
  EXPECT_EQ(value, 12);
  EXPECT_EQ(takeError(), ERR_DATA);

  char text[CONFIG_VALUE_SIZE] = "default";
  EXPECT_EQ(configGetStringFromSections("core", "ruq", "Word", text), 0);
  EXPECT_STREQ(text, "maybe");
  strcpy(text, "default");
  EXPECT_EQ(configGetStringFromSections("core", "ruq", "Nowhere", text), 1);
  EXPECT_STREQ(text, "default");
}

TEST_F(ConfigLookup, ExportSlots) {
  int32_t value = 0;
  char text[RUQ_CONFIG_VALUE_SIZE] = "";
  int32_t severity = -1;

  EXPECT_EQ(ruqConfigGetInt("RUQ", "NUMBER", &value), 0);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(ruqConfigGetInt("ruq", "Word", &value), 1);
  EXPECT_EQ(takeError(), ERR_DATA);
  EXPECT_EQ(ruqConfigGetString("ruq", "Word", text), 0);
  EXPECT_STREQ(text, "maybe");

  // The hash an application computes itself: djb2 over "ruq" then "number",
  // letters folded.
  uint32_t hash = 5381;
  // Section and key are joined without a separator. The first step gives 5381 * 33 + 114 ('r') =
  // 177687, and later steps wrap at 32 bits, as unsigned arithmetic does.
  for (const char* p = "ruqnumber"; *p; p++) hash = hash * 33 + uint32_t(*p);
  EXPECT_EQ(hash, configKeyHash("RUQ", "Number"));
  EXPECT_EQ(ruqConfigGetIntHash(hash, &value), 0);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(ruqConfigGetStringHash(hash, text), 0);
  // The same entry as the integer 42 above, given back as its stored text.
  EXPECT_STREQ(text, "42");

  // Stands for a key that is not in the store.
  EXPECT_EQ(ruqConfigGetIntHash(hash + 1, &value), 1);
  EXPECT_EQ(takeError(&severity), ERR_NOT_FOUND);
  EXPECT_EQ(severity, SEV_EXPECTED);
  EXPECT_EQ(ruqConfigGetIntHash(configKeyHash("ruq", "Word"), &value), 1);
  EXPECT_EQ(takeError(&severity), ERR_DATA);
  EXPECT_EQ(severity, SEV_MISUSE);
  EXPECT_EQ(ruqConfigGetIntHash(hash, nullptr), 1);
  EXPECT_EQ(takeError(&severity), ERR_PARAM);
  EXPECT_EQ(severity, SEV_FAILURE);
  // The same mistake as with the integer slot above, but rated SEV_MISUSE instead of SEV_FAILURE.
  EXPECT_EQ(ruqConfigGetStringHash(hash, nullptr), 1);
  EXPECT_EQ(takeError(&severity), ERR_PARAM);
  EXPECT_EQ(severity, SEV_MISUSE);
  EXPECT_EQ(ruqConfigGetInt("ruq", "Number", nullptr), 1);
  EXPECT_EQ(takeError(&severity), ERR_PARAM);
  EXPECT_EQ(severity, SEV_FAILURE);
}

// With the Config device off ("DisableConfig" in effect, or not started yet)
// every lookup fails or gives its default and records nothing; only the
// hash lookup's null check comes before the device check.
TEST_F(ConfigLookup, DeviceOffFailsQuietly) {
  // Stops this device alone: the error device must keep running for the takeError checks below to
  // mean anything.
  devicesStop(SW_CONFIG);
  ASSERT_FALSE(deviceEnabled(SW_CONFIG));
  int32_t value = 9;
  char text[CONFIG_VALUE_SIZE] = "kept";
  uint32_t hash = configKeyHash("ruq", "Number");

  EXPECT_NE(configGetInt("ruq", "Number", &value), 0);
  EXPECT_NE(configGetInt("ruq", "Number", nullptr), 0);
  EXPECT_EQ(configGetString("ruq", "Number", text), 1);
  EXPECT_EQ(configGetString(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(configGetRuqString("Number", text), 1);
  EXPECT_EQ(configGetRuqInt("Number", 7), 7);
  EXPECT_EQ(configGetRuqBool("Flag", 0), 0);
  EXPECT_NE(configGetRuqIntChecked("Number", &value), 0);
  EXPECT_EQ(configGetIntFromSections("ruq", "core", "MemRequired", &value), 1);
  EXPECT_EQ(configGetStringFromSections("ruq", "core", "Word", text), 1);
  EXPECT_EQ(ruqConfigGetInt("ruq", "Number", &value), 1);
  EXPECT_EQ(ruqConfigGetIntHash(hash, &value), 1);
  EXPECT_EQ(ruqConfigGetString("ruq", "Number", text), 1);
  EXPECT_EQ(ruqConfigGetStringHash(hash, text), 1);
  // Here the device check comes first, so the null output goes unrecorded, unlike in the integer
  // hash lookup at the end of these calls.
  EXPECT_EQ(ruqConfigGetStringHash(hash, nullptr), 1);
  EXPECT_EQ(value, 9);
  EXPECT_STREQ(text, "kept");
  // Nothing since the stop has taken an error, so this one check speaks for the whole run of calls
  // above.
  EXPECT_EQ(takeError(), ERR_NONE);

  EXPECT_EQ(ruqConfigGetIntHash(hash, nullptr), 1);
  EXPECT_EQ(takeError(), ERR_PARAM);

  // Nothing is parsed into a store that does not exist.
  ConfigFile* file = configFileOpenMemory("[a]\nk=1\n", 8);
  // The stream itself is valid, so the refusal comes from the stopped device; the caller still has
  // to close the stream.
  EXPECT_EQ(configParseStream(file, "WEBOS", "Phone", 1, "off"), 1);
  configFileClose(file);
  ASSERT_EQ(devicesStart(SW_CONFIG), 0);
  EXPECT_FALSE(lookup("a", "k").has_value());
  EXPECT_FALSE(lookup("ruq", "Number").has_value()) << "a restarted device has an empty store";
}

TEST_F(ConfigLookup, NullStreamIsMisuse) {
  int32_t severity = -1;
  EXPECT_EQ(configParseStream(nullptr, "WEBOS", "Phone", 1, "none"), 1);
  EXPECT_EQ(takeError(&severity), ERR_PARAM);
  EXPECT_EQ(severity, SEV_MISUSE);
}

// Other devices read their "Disable" keys through the store.
TEST_F(ConfigLookup, DisableKeysKeepDevicesOff) {
  // The keys must be in the store before the other devices start.
  parse("[RUQ]\nDisableSocket = 1\nDisableKeyboard = off\n");
  // Returns 0 although the socket device stays off: being disabled does not count as a failed
  // start.
  ASSERT_EQ(devicesStart(DEVICES_ALL & ~SW_MEMORY), 0);
  EXPECT_FALSE(deviceEnabled(SW_SOCKET));
  // "off" reads as 0, so the key is present but disables nothing.
  EXPECT_TRUE(deviceEnabled(SW_KEYBOARD));
  EXPECT_TRUE(deviceEnabled(SW_CONFIG));
}

}  // namespace
