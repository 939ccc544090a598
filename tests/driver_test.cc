// The option scanner and the reading of the -r value.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/getopt.h"
#include "driver/resolution.h"

namespace {

// One expected getopt call. A null arg after an ordinary option means optarg must be null too;
// after -1 or '?' optarg is not checked.
struct Step {
  int result;
  const char* arg;  // expected optarg after an option with argument
};

struct ScanCase {
  std::vector<std::string> words;  // without the program name
  std::vector<Step> steps;         // results up to and including -1 or '?'
  // Index into the full argv, where the program name takes slot 0, so 1 means that no word has
  // been used up.
  int finalOptind;
  int finalOptopt;  // checked when not 0
};

TEST(Getopt, ScansCommandLinesAsTheProgramReadsThem) {
  // The scan stops at the first word that is not an option, so "in.jpg" before "-b" ends it at
  // once. After '?' it goes on inside the same word: "-xb" gives '?', then 'b', and optopt ends as
  // 'b'. In "-b-h" the inner '-' ends the scan with the word unfinished, so optind stays 1.
  const std::vector<ScanCase> cases = {
      {{}, {{-1, nullptr}}, 1, 0},
      {{"in.jpg"}, {{-1, nullptr}}, 1, 0},
      {{"-b", "in.jpg"}, {{'b', nullptr}, {-1, nullptr}}, 2, 0},
      {{"-bh", "in.jpg"}, {{'b', nullptr}, {'h', nullptr}, {-1, nullptr}}, 2, 0},
      {{"-r72", "in.jpg"}, {{'r', "72"}, {-1, nullptr}}, 2, 0},
      {{"-r", "72", "in.jpg"}, {{'r', "72"}, {-1, nullptr}}, 3, 0},
      {{"-r", "", "in.jpg"}, {{'r', ""}, {-1, nullptr}}, 3, 0},
      {{"-bofile", "in.jpg"}, {{'b', nullptr}, {'o', "file"}, {-1, nullptr}}, 2, 0},
      {{"-o", "-b", "in.jpg"}, {{'o', "-b"}, {-1, nullptr}}, 3, 0},
      {{"-b", "-r"}, {{'b', nullptr}, {'?', nullptr}}, 3, 'r'},
      {{"-o"}, {{'?', nullptr}}, 2, 'o'},
      {{"-x", "in.jpg"}, {{'?', nullptr}}, 2, 'x'},
      {{"-:", "in.jpg"}, {{'?', nullptr}}, 2, ':'},
      {{"-bx", "in.jpg"}, {{'b', nullptr}, {'?', nullptr}}, 2, 'x'},
      {{"-xb", "in.jpg"}, {{'?', nullptr}, {'b', nullptr}, {-1, nullptr}}, 2, 'b'},
      {{"--", "-in.jpg"}, {{-1, nullptr}}, 2, 0},
      {{"--help", "in.jpg"}, {{-1, nullptr}}, 2, 0},
      {{"-", "in.jpg"}, {{-1, nullptr}}, 1, 0},
      {{"-b-h", "in.jpg"}, {{'b', nullptr}, {-1, nullptr}}, 1, '-'},
      {{"in.jpg", "-b"}, {{-1, nullptr}}, 1, 0},
      {{"-h", "-b", "x"}, {{'h', nullptr}, {'b', nullptr}, {-1, nullptr}}, 3, 0},
  };
  for (const ScanCase& c : cases) {
    std::vector<std::string> words = {"quilbex"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    std::vector<char*> argv;
    // The pointers lead into the strings owned by words, so words must not grow or change once
    // this loop has run. An empty word still yields a valid pointer, to its terminator.
    for (std::string& w : words) argv.push_back(&w[0]);
    // The closing null follows the argv convention; argc is taken from words and does not count
    // it.
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());

    std::string label;
    for (const std::string& w : c.words) label += "[" + w + "]";
    SCOPED_TRACE(label);
    // The scanner keeps its place between calls, so without a reset a case would start where the
    // one before it stopped.
    quilbex::ResetGetopt();
    quilbex::opterr = 0;
    for (const Step& step : c.steps) {
      int got = quilbex::getopt(argc, argv.data(), "bho:r:");
      // Later steps depend on the scanner's position, so a wrong result ends the whole test
      // instead of causing a run of misleading failures.
      ASSERT_EQ(got, step.result);
      if (step.arg != nullptr) {
        ASSERT_NE(quilbex::optarg, nullptr);
        EXPECT_STREQ(quilbex::optarg, step.arg);
      } else if (got != -1 && got != '?') {
        // An option without argument must not leave the argument of an earlier one visible.
        EXPECT_EQ(quilbex::optarg, nullptr);
      }
    }
    EXPECT_EQ(quilbex::optind, c.finalOptind);
    if (c.finalOptopt != 0) {
      EXPECT_EQ(quilbex::optopt, c.finalOptopt);
    }
  }
}

TEST(Getopt, NamesTheProgramAfterTheLastSlash) {
  EXPECT_STREQ(quilbex::ProgramName("/usr/local/bin/quilbex"), "quilbex");
  EXPECT_STREQ(quilbex::ProgramName("quilbex"), "quilbex");
  // Only '/' separates directories; a backslash is an ordinary character of the name.
  EXPECT_STREQ(quilbex::ProgramName("dir\\prog"), "dir\\prog");
  EXPECT_STREQ(quilbex::ProgramName("trailing/"), "");
}

TEST(ReadResolution, FollowsTheDecimalGrammarOnly) {
  const double inf = INFINITY;
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"72", 72.0},       {"  \t\n72", 72.0}, {"72dpi", 72.0},
      {"0x10", 0.0},      {"abc", 0.0},       {"", 0.0},
      {"300.5", 300.5},   {".5", 0.5},        {"5.", 5.0},
      {".", 0.0},         {"-.", 0.0},        {"+-5", 0.0},
      {"-5", -5.0},       {"+7", 7.0},        {"1e2", 100.0},
      {"1E+2x", 100.0},   {"25e-1", 2.5},     {"1e", 1.0},
      {"1e+", 1.0},       {"1ex", 1.0},       {"0.1", 0.1},
      {"1e400", inf},     {"inf", inf},       {"INFINITY", inf},
      {"Infinit", inf},   {"-iNf", -inf},     {"in", 0.0},
      {"1e-400", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The comparison is exact, without tolerance. An exponent without digits is dropped, so "1e+"
    // reads as 1, and "Infinit" counts through its prefix "inf".
    EXPECT_EQ(quilbex::ReadResolution(c.text), c.value);
  }
  // NaN is unequal even to itself, so it can't stand in the table above.
  EXPECT_TRUE(std::isnan(quilbex::ReadResolution("nan")));
  EXPECT_TRUE(std::isnan(quilbex::ReadResolution(" -NaN(123)")));
  // -0.0 == 0.0 holds, so only the sign bit shows that the minus was kept.
  EXPECT_TRUE(std::signbit(quilbex::ReadResolution("-0")));
}

// Where reading stops tells a word that is wholly a number; the values
// refused and why.
TEST(ReadResolution, TellsWhereTheNumberEnds) {
  const struct {
    const char* text;
    // Offset from the start of the text, leading blanks included: " 72" ends at 3. It is 0 when no
    // number was found, which tells "abc" from a real zero such as "0x10", which ends at 1.
    size_t end;
  } cases[] = {{"72", 2},  {" 72", 3},   {"72dpi", 2}, {"3OO", 1},  {"abc", 0},   {"", 0},
               {"1e", 1},  {"1e+5", 4},  {"inf", 3},   {"-Infinity", 9}, {"nan(1)", 3},
               {"0x10", 1}, {".", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const char* end = nullptr;
    quilbex::ReadResolution(c.text, &end);
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.end);
  }
  EXPECT_EQ(quilbex::ResolutionFault(72.0f, true), nullptr);
  // Zero is accepted although it lies below MIN_RESOLUTION.
  EXPECT_EQ(quilbex::ResolutionFault(0.0f, true), nullptr);
  EXPECT_EQ(quilbex::ResolutionFault(quilbex::MIN_RESOLUTION, true), nullptr);
  // Null means accepted, while an empty string means refused without a reason to show, so callers
  // must not treat the two alike.
  EXPECT_STREQ(quilbex::ResolutionFault(-1.0f, true), "");
  EXPECT_STREQ(quilbex::ResolutionFault(INFINITY, true), "");
  EXPECT_NE(std::string(quilbex::ResolutionFault(72.0f, false)).find("not a number"),
            std::string::npos);
  // At 0.0021, 65535 * 72 / 0.0021 is about 2247 million, past 2^31; at 0.0022 it is about 2145
  // million, which leaves room for the margins.
  EXPECT_NE(std::string(quilbex::ResolutionFault(0.0021f, true)).find("below 0.0022"),
            std::string::npos);
  // The smallest value taken keeps the largest picture's box, margins
  // included, below 2^31 points.
  EXPECT_LT(65535.0 * 72.0 / quilbex::MIN_RESOLUTION + 2 * 100000.0, 2147483648.0);
}

}  // namespace
