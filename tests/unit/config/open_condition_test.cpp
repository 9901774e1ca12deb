// A condition block that the text never closes: its settings are still left
// out, and the console names the line that opened it, once.
#include <string>
#include <vector>

#include "config_fixture.h"

namespace {

// Builds the exact console text, final line feed included, so a change of the parser's wording has
// to be repeated here. A count of 1 takes the singular "setting"; texts that should print nothing
// expect an empty string, not a count of 0.
std::string warning(int line, const char* condition, int dropped) {
  return "Warning: test line " + std::to_string(line) + ": the condition \"" + condition +
         "\" is never closed, so the " + std::to_string(dropped) +
         (dropped == 1 ? " setting after it is left out." : " settings after it are left out.") +
         " End its block with a line \"{}\" before the settings that do not depend on it.\n";
}

struct Case {
  const char* what;
  const char* text;
  std::string expected;  // the whole console output of the parse
};

class OpenCondition : public ConfigTest {};

TEST_F(OpenCondition, NamesTheLineThatOpenedIt) {
  const std::vector<Case> cases = {
      {"false, never closed", "[a]\nk=1\n{CLASS=Tablet}\nx=1\ny=2\n", warning(3, "{CLASS=Tablet}", 2)},
      {"one setting left out", "[a]\n{OS=palm}\nx=1\n", warning(2, "{OS=palm}", 1)},
      {"the later of two open conditions", "[a]\n{CLASS=Tablet}\nx=1\n{OS=palm}\ny=2\n",
       warning(4, "{OS=palm}", 1)},
      {"a failed condition, not counted as a setting itself", "[a]\n{FOO = bar}\nx=1\n",
       warning(2, "{FOO = bar}", 1)},
      {"blanks around the line", "[a]\n  {CLASS=Tablet}  \t\nx=1\n", warning(2, "{CLASS=Tablet}", 1)},
      {"closed", "[a]\n{CLASS=Tablet}\nx=1\n{}\ny=2\n", ""},
      {"closed with blanks inside", "[a]\n{CLASS=Tablet}\nx=1\n{ }\n", ""},
      {"true, never closed", "[a]\n{CLASS=Phone}\nx=1\n", ""},
      {"replaced by a true condition", "[a]\n{CLASS=Tablet}\nx=1\n{OS=ANY}\ny=2\n", ""},
      {"nothing after it but comments", "[a]\nk=1\n{CLASS=Tablet}\n# x=1\n\n", ""},
      {"definitions without a section are no settings", "{CLASS=Tablet}\nx=1\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Restarting before the capture begins keeps whatever that step might print out of the
    // compared text.
    restartStore();
    testing::internal::CaptureStdout();
    parse(c.text);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected) << "text:\n" << c.text;
  }
}

TEST_F(OpenCondition, SettingsAfterItStillVanishAndEachTextStartsAfresh) {
  testing::internal::CaptureStdout();
  parse("[a]\nbefore=1\n{CLASS=Tablet}\nafter=2\n");
  // The store is not restarted in between, so "before" can still be looked up. A condition carried
  // over from the first text would drop "second" and raise the count in the warning.
  parse("[a]\nsecond=3\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), warning(3, "{CLASS=Tablet}", 1));
  EXPECT_EQ(lookup("a", "before"), "1");
  EXPECT_FALSE(lookup("a", "after").has_value());
  EXPECT_EQ(lookup("a", "second"), "3");
}

}  // namespace
