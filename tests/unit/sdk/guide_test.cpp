// The user guide's settings examples, parsed by the host's own parser on the
// device it describes (its OS name, device class and id, a 1024 x 768
// screen): every "# gives:" line of every example must be what a lookup
// finds afterwards.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <ruq/device.h>

#include "config/config.h"
#include "config/reader.h"
#include "core/device.h"
#include "core/error.h"

namespace {

struct Expectation {
  std::string line;  // as written, for the failure message
  std::string section, key;
  bool set = false;
  std::string value;
};

struct Example {
  int firstLine = 0;
  std::string text;
  std::vector<Expectation> expected;
};

// "[Section] Key = value" or "[Section] Key is not set"; "\t" in a value
// stands for the tab the parser makes of it.
bool parseExpectation(const std::string& text, Expectation* out) {
  out->line = text;
  size_t close = text.find(']');
  if (text.empty() || text[0] != '[' || close == std::string::npos) return false;
  out->section = text.substr(1, close - 1);
  std::string rest = text.substr(close + 1);
  const std::string unset = " is not set";
  size_t equals = rest.find(" = ");
  if (equals != std::string::npos) {
    out->set = true;
    out->key = rest.substr(0, equals);
    out->value = rest.substr(equals + 3);
    for (size_t at; (at = out->value.find("\\t")) != std::string::npos;) out->value.replace(at, 2, "\t");
  } else if (rest.size() > unset.size() && rest.compare(rest.size() - unset.size(), unset.size(), unset) == 0) {
    out->key = rest.substr(0, rest.size() - unset.size());
  } else {
    return false;
  }
  size_t first = out->key.find_first_not_of(' ');
  out->key = first == std::string::npos ? "" : out->key.substr(first);
  return !out->key.empty();
}

std::vector<Example> guideExamples(std::string* error) {
  std::ifstream in(RUQ_GUIDE_PATH);
  if (!in) {
    *error = "cannot read " RUQ_GUIDE_PATH;
    return {};
  }
  std::vector<Example> examples;
  std::string line;
  int number = 0;
  bool inside = false;
  const std::string gives = "# gives: ";
  while (std::getline(in, line)) {
    number++;
    if (!inside && line == "```yve") {
      inside = true;
      examples.push_back(Example());
      examples.back().firstLine = number + 1;
    } else if (inside && line == "```") {
      inside = false;
    } else if (inside) {
      examples.back().text += line + "\n";
      if (line.compare(0, gives.size(), gives) == 0) {
        Expectation e;
        if (!parseExpectation(line.substr(gives.size()), &e)) {
          *error = "line " + std::to_string(number) + " of the guide is no \"# gives:\" line the test reads: " + line;
          return {};
        }
        examples.back().expected.push_back(e);
      }
    }
  }
  return examples;
}

class Guide : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(devicesStart(SW_CONFIG | SW_ERROR | SW_FILE), 0);
    configSetSurfaceSizeSource([](int32_t* width, int32_t* height) {
      *width = 1024;
      *height = 768;
    });
  }
  void TearDown() override {
    configSetSurfaceSizeSource(nullptr);
    devicesStop(DEVICES_ALL);
  }
};

TEST_F(Guide, SettingsExamplesGiveTheValuesTheGuideSays) {
  std::string error;
  std::vector<Example> examples = guideExamples(&error);
  ASSERT_EQ(error, "");
  // Sections and values, computed values, conditions.
  ASSERT_GE(examples.size(), 3u);
  const std::string osName = ruqDeviceGetString(0), deviceClass = ruqDeviceGetString(1);
  EXPECT_EQ(osName, "WEBOS");  // the names the guide tells developers to write
  EXPECT_EQ(deviceClass, "WEBOS");
  for (const Example& example : examples) {
    SCOPED_TRACE("the example at line " + std::to_string(example.firstLine) + " of the guide");
    EXPECT_FALSE(example.expected.empty()) << "an example without a \"# gives:\" line checks nothing";
    devicesStop(SW_CONFIG);
    ASSERT_EQ(devicesStart(SW_CONFIG), 0);
    ConfigFile* file = configFileOpenMemory(example.text.data(), uint32_t(example.text.size()));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(configParseStream(file, osName.c_str(), deviceClass.c_str(), uint32_t(ruqDeviceGetInt(2)), "guide"), 0);
    configFileClose(file);
    for (const Expectation& e : example.expected) {
      char value[CONFIG_VALUE_SIZE];
      const bool found = configGetString(e.section.c_str(), e.key.c_str(), value) == 0;
      EXPECT_EQ(found, e.set) << e.line;
      if (found && e.set) {
        EXPECT_EQ(std::string(value), e.value) << e.line;
      }
    }
  }
}

}  // namespace
