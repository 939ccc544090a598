// The colour module: which profiles give a colour space, the text it makes,
// the comparison with sRGB, and the colour space setup of a document.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "colour/colour_space.h"
#include "colour/icc.h"
#include "profiles.h"
#include "support.h"

namespace {

using quilbex_test::Bytes;

// Every line ends in a line feed, is at most 255 characters of printable
// 7-bit text, and none is a comment.
void ExpectCleanText(const std::string& text) {
  // Calling back() on an empty string is undefined, so empty text stops here. A fatal assertion
  // returns from the function it stands in, so the helper ends but the calling test goes on.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // This has to be fatal: if the last line had no line feed, end would be npos, end + 1 would
    // wrap to 0 and the loop would start over without end.
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(start, end - start);
    EXPECT_LE(line.size(), 255u);
    // A comment may be indented, so the first character that is not a space decides. A line that
    // is empty or all spaces has none, and the npos test keeps it from being used as an index.
    EXPECT_FALSE(line.find_first_not_of(' ') != std::string::npos &&
                 line[line.find_first_not_of(' ')] == '%')
        << line;
    // This holds whether char is signed or not: a byte such as 0xE9 is either negative and fails
    // the first comparison, or above 0x7F and fails the second. Tabs and carriage returns fail
    // too.
    for (char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << int(c);
    start = end + 1;
  }
}

// The caller takes an empty result to mean that colord-data is not installed, and passes over that
// profile.
Bytes Colord(const char* name) {
  return quilbex_test::ProfileFile(std::string(quilbex_test::COLORD_PROFILES) + "/" + name);
}

TEST(IccColourSpace, GivesTheCieBasedSpaceOfProfilesThatFit) {
  // The family follows from the number of components: 1 gives CIEBasedA, 3 gives CIEBasedABC and 4
  // gives CIEBasedDEFG. The line feed in the expected text makes the name match whole, so that
  // CIEBasedA is not taken for the start of CIEBasedABC.
  const struct {
    const char* name;
    Bytes profile;
    int components;
    const char* family;
  } cases[] = {
      {"sRGB", quilbex_test::SrgbProfile(), 3, "[ /CIEBasedABC\n"},
      {"Display P3", quilbex_test::DisplayP3Profile(), 3, "[ /CIEBasedABC\n"},
      {"linear gray", quilbex_test::GrayProfile(1.0), 1, "[ /CIEBasedA\n"},
      {"CMYK", quilbex_test::CmykProfile(), 4, "[ /CIEBasedDEFG\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string space, description, reason;
    ASSERT_TRUE(quilbex::IccColourSpace(c.profile, c.components, space, description, reason))
        << reason;
    // Just the opening line is compared. What follows depends on the profile and the library, so
    // it is held to the general rules of ExpectCleanText instead.
    EXPECT_EQ(space.compare(0, std::string(c.family).size(), c.family), 0) << space.substr(0, 40);
    ExpectCleanText(space);
    // The library's own comment lines are left out.
    EXPECT_EQ(space.find("LCMS2"), std::string::npos);
  }
  // The library leaves an identity curve's procedure undefined and loads
  // it all the same; it is defined as the empty procedure.
  std::string space, description, reason;
  ASSERT_TRUE(quilbex::IccColourSpace(quilbex_test::GrayProfile(1.0), 1, space, description, reason));
  const size_t definition = space.find("/lcms2gammaproc {} def\n");
  ASSERT_NE(definition, std::string::npos) << space;
  // The order matters as much as the definition: PostScript's load looks the name up at once, and
  // raises an undefined error if the procedure is not there yet.
  EXPECT_LT(definition, space.find("/DecodeA /lcms2gammaproc load"));
  // Where the library defines it, it is left alone.
  ASSERT_TRUE(quilbex::IccColourSpace(quilbex_test::GrayProfile(1.8), 1, space, description, reason));
  // The procedure for an exponent of 1.8 must stand as the library wrote it, with no empty
  // definition beside it that could replace it.
  EXPECT_EQ(space.find("{} def"), std::string::npos);
  EXPECT_NE(space.find("/lcms2gammaproc { 1.8 exp } bind def\n"), std::string::npos) << space;
}

TEST(IccColourSpace, RefusesProfilesThatDoNotFitWithTheReason) {
  // The first four bytes of an ICC profile are its size, high byte first. 0x00000190 is 400, the
  // length of this vector, so the size agrees and it is the rest of the contents that makes the
  // profile unreadable.
  Bytes garbage(400, 0x5A);
  garbage[0] = 0, garbage[1] = 0, garbage[2] = 0x01, garbage[3] = 0x90;
  const struct {
    const char* name;
    Bytes profile;
    int components;
    std::string reason;
  } cases[] = {
      {"RGB in gray", quilbex_test::SrgbProfile(), 1,
       "it is an RGB profile and the picture has 1 component"},
      {"gray in RGB", quilbex_test::GrayProfile(1.0), 3,
       "it is a gray profile and the picture has 3 components"},
      {"CMYK in RGB", quilbex_test::CmykProfile(), 3,
       "it is a CMYK profile and the picture has 3 components"},
      {"RGB in CMYK", quilbex_test::DisplayP3Profile(), 4,
       "it is an RGB profile and the picture has 4 components"},
      {"device link", quilbex_test::DeviceLinkProfile(), 3, "it is a device link profile"},
      {"abstract", quilbex_test::AbstractProfile(), 3, "it is an abstract profile"},
      {"named colour", quilbex_test::NamedColourProfile(), 4, "it is a named colour profile"},
      {"Lab", quilbex_test::LabProfile(), 3, "it is a Lab profile"},
      {"XYZ", quilbex_test::XyzProfile(), 3, "it is an XYZ profile"},
      {"unreadable", garbage, 3, "Little CMS cannot read it"},
      {"header alone", quilbex_test::HeaderOnlyProfile(), 3,
       "Little CMS cannot make a PostScript colour space of it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty vector would mean that the helper failed to build the profile, and a refusal would
    // then say nothing about the kind of profile under test.
    ASSERT_FALSE(c.profile.empty());
    std::string space, description, reason;
    EXPECT_FALSE(quilbex::IccColourSpace(c.profile, c.components, space, description, reason));
    // The library's own message, if any, follows in parentheses.
    EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason);
    // The expected reason must end where a word ends. With "has 1 component" expected, "has 1
    // components" has the same beginning but is caught here by the "s" that follows.
    EXPECT_TRUE(reason.size() == c.reason.size() || reason[c.reason.size()] == ' ') << reason;
    // The reason becomes part of a note that ColourSpaceSetup writes on one line, so a line feed
    // from the library's message must not get into it.
    EXPECT_EQ(reason.find('\n'), std::string::npos);
    EXPECT_TRUE(space.empty());
  }
}

// The last result is kept for the next file with the same profile; another
// profile or another number of components is never given the kept one.
TEST(IccColourSpace, KeepsTheLastResultOnlyForTheSameProfile) {
  // The order of the calls is the test: the same profile twice, the same bytes with another number
  // of components, then another profile with that same number. A lookup by the bytes alone would
  // go wrong at the third call, and one by the number alone at the fourth.
  const Bytes p3 = quilbex_test::DisplayP3Profile();
  const Bytes gray = quilbex_test::GrayProfile(1.0);
  std::string first, again, space, description, reason;
  ASSERT_TRUE(quilbex::IccColourSpace(p3, 3, first, description, reason));
  ASSERT_TRUE(quilbex::IccColourSpace(p3, 3, again, description, reason));
  EXPECT_EQ(again, first);
  EXPECT_FALSE(quilbex::IccColourSpace(p3, 1, space, description, reason));
  EXPECT_EQ(reason, "it is an RGB profile and the picture has 1 component");
  EXPECT_TRUE(space.empty());
  ASSERT_TRUE(quilbex::IccColourSpace(gray, 1, space, description, reason));
  EXPECT_EQ(space.compare(0, 13, "[ /CIEBasedA\n"), 0);
  // description still held the Display P3 name from the first calls, so this shows that a new
  // result replaces the text as well as the space.
  EXPECT_EQ(description, "Linear gray (test)");
}

// The space is made for the intent that the profile's header names:
// relative colorimetric for perceptual (0, which names nothing in
// particular) and relative (1); saturation (2) and absolute colorimetric
// (3) each give a space of their own. The choice is the one that a PDF
// names.
TEST(IccColourSpace, FollowsTheIntentInTheProfileHeader) {
  const struct {
    // This is both the intent written into the profile and the index into spaces below, so the
    // values must stay within 0 to 3.
    int header;
    quilbex::IccIntent intent;
    const char* name;
  } cases[] = {
      {0, quilbex::ICC_RELATIVE_COLORIMETRIC, "RelativeColorimetric"},
      {1, quilbex::ICC_RELATIVE_COLORIMETRIC, "RelativeColorimetric"},
      {2, quilbex::ICC_SATURATION, "Saturation"},
      {3, quilbex::ICC_ABSOLUTE_COLORIMETRIC, "AbsoluteColorimetric"},
  };
  std::string spaces[4];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const Bytes profile = quilbex_test::PressProfile(c.header);
    EXPECT_EQ(quilbex::IccSpaceIntent(profile), c.intent);
    std::string description, reason;
    ASSERT_TRUE(quilbex::IccColourSpace(profile, 4, spaces[c.header], description, reason))
        << reason;
    // ChooseColours must come to the same space and intent from the picture's fields as the direct
    // calls do from the profile. It needs useIcc set and the 4 components that the CMYK space is
    // made for.
    quilbex::ImageInfo info;
    info.components = 4;
    info.useIcc = 1;
    info.iccProfile = profile;
    quilbex_test::Capture err;
    const quilbex::ColourChoice choice = quilbex::ChooseColours(info, err.stream);
    EXPECT_TRUE(choice.fromProfile);
    EXPECT_EQ(choice.cieSpace, spaces[c.header]);
    EXPECT_STREQ(quilbex::IntentName(choice.intent), c.name);
  }
  // Intents 0 and 1 share one text, so comparing 2 and 3 with 1 covers 0 as well. The profile has
  // to give different colours by intent, or the inequalities below could not hold.
  EXPECT_EQ(spaces[0], spaces[1]);
  EXPECT_NE(spaces[2], spaces[1]);
  EXPECT_NE(spaces[3], spaces[1]);
  EXPECT_NE(spaces[3], spaces[2]);
}

// The kept summary, too, is given only for the same profile and the same
// number of components.
TEST(SummariseIccProfile, KeepsTheLastResultOnlyForTheSameComponents) {
  const Bytes p3 = quilbex_test::DisplayP3Profile();
  EXPECT_TRUE(quilbex::SummariseIccProfile(p3, 3).fits);
  const quilbex::IccSummary gray = quilbex::SummariseIccProfile(p3, 1);
  EXPECT_FALSE(gray.fits);
  EXPECT_EQ(gray.reason, "it is an RGB profile and the picture has 1 component");
  // Going back to 3 components after the refusal for 1 shows that the refusal, now the latest
  // result, is not handed out for the same bytes.
  EXPECT_TRUE(quilbex::SummariseIccProfile(p3, 3).fits);
}

TEST(SummariseIccProfile, TellsSrgbFromOtherProfiles) {
  const struct {
    const char* name;
    Bytes profile;
    int components;
    // For gray there is just the tone curve to compare: the linear one differs from sRGB, while
    // the one made by GrayProfile(0) matches it.
    bool likeSrgb;
    const char* description;
  } cases[] = {
      {"the library's sRGB", quilbex_test::SrgbProfile(), 3, true, "sRGB built-in"},
      {"Display P3", quilbex_test::DisplayP3Profile(), 3, false, "Display P3 (test)"},
      {"linear gray", quilbex_test::GrayProfile(1.0), 1, false, "Linear gray (test)"},
      {"gray of the sRGB curve", quilbex_test::GrayProfile(0), 1, true, nullptr},
      {"CMYK", quilbex_test::CmykProfile(), 4, false, "Multiplying inks (test)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quilbex::IccSummary s = quilbex::SummariseIccProfile(c.profile, c.components);
    EXPECT_TRUE(s.readable);
    EXPECT_TRUE(s.fits);
    EXPECT_EQ(s.likeSrgb, c.likeSrgb);
    // A null description means that the name is not checked for that case.
    if (c.description != nullptr) {
      EXPECT_EQ(s.description, c.description);
    }
  }
  // The profiles of colord-data: sRGB under another maker's tables, and the
  // wide spaces.
  const struct {
    const char* file;
    bool likeSrgb;
  } files[] = {{"sRGB.icc", true}, {"AdobeRGB1998.icc", false}, {"ProPhotoRGB.icc", false},
               {"Rec709.icc", false}};
  for (const auto& f : files) {
    Bytes profile = Colord(f.file);
    // These profiles come from an optional package. Without it the test still passes, and the
    // printed line tells which comparisons were not made.
    if (profile.empty()) {
      std::printf("colord-data is not installed: %s not compared\n", f.file);
      continue;
    }
    SCOPED_TRACE(f.file);
    EXPECT_EQ(quilbex::SummariseIccProfile(profile, 3).likeSrgb, f.likeSrgb);
  }
}

TEST(CleanPostScript, LeavesOutCommentsAndBreaksLongLines) {
  // With its angle brackets the string is 602 characters and is cut at the limit of 255: "<" and
  // 254 digits, then 255 digits, then the last 91 and ">". PostScript ignores white space inside a
  // hexadecimal string, so it can be cut anywhere.
  const std::string hex(600, 'a');
  // These 500 characters can be cut only between words. 51 words of 5 characters make exactly 255,
  // so the space stays at the end of the first line and 245 characters go to the second. The 300
  // letters between dictionary marks have no such place, so that text is refused.
  const std::string words = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "word ";
    return s;
  }();
  const struct {
    const char* name;
    std::string text;
    bool ok;
    std::string clean;
  } cases[] = {
      {"comments and blank lines", "%c\n[ /A\n  % indented\n\n<<\r\n>> ]", true, "[ /A\n<<\n>> ]\n"},
      {"tabs", "\t/A\t1 def\n", true, " /A 1 def\n"},
      {"long hexadecimal string", "<" + hex + ">\n", true,
       "<" + hex.substr(0, 254) + "\n" + hex.substr(254, 255) + "\n" + hex.substr(509) + ">\n"},
      {"dictionary marks are not strings", "<< " + std::string(300, 'x') + " >>\n", false, ""},
      {"long line of words", words, true, words.substr(0, 255) + "\n" + words.substr(255) + "\n"},
      {"8-bit byte", "/A (\xE9) def\n", false, ""},
      {"control character", "/A\x01\n", false, ""},
      {"only comments", "%a\n%b\n", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string clean;
    EXPECT_EQ(quilbex::CleanPostScript(c.text, clean), c.ok);
    // The output is compared only on success; what a refused text leaves in clean is not part of
    // the test.
    if (c.ok) {
      EXPECT_EQ(clean, c.clean);
      ExpectCleanText(clean);
    }
  }
}

// The two outputs of one ColourSpaceSetup call: the PostScript it returns and the notes it writes
// to the error stream.
struct SetupResult {
  std::string text;
  std::string notes;
};

SetupResult RunSetup(const Bytes& profile, int components, bool useIcc) {
  quilbex::ImageInfo info;
  info.components = components;
  info.useIcc = useIcc;
  info.iccProfile = profile;
  quilbex_test::Capture err;
  SetupResult s;
  s.text = quilbex::ColourSpaceSetup(info, err.stream);
  s.notes = err.Text();
  return s;
}

// The device space follows from the number of components (1 gray, 3 RGB, 4 CMYK), not from the
// profile. A gray profile on a 4-component picture therefore ends in /DeviceCMYK, with a note that
// gives the reason.
TEST(ColourSpaceSetup, DeviceSpaceUnlessAskedAndTheProfileFits) {
  const Bytes p3 = quilbex_test::DisplayP3Profile();
  const Bytes srgb = quilbex_test::SrgbProfile();
  const Bytes gray = quilbex_test::GrayProfile(1.0);
  const struct {
    const char* name;
    Bytes profile;
    int components;
    bool useIcc;
    std::string start;  // of the text, or all of it when it is a device space
    std::string notes;
  } cases[] = {
      {"no profile", {}, 3, false, "/DeviceRGB setcolorspace\n", ""},
      {"no profile, -i", {}, 1, true, "/DeviceGray setcolorspace\n", ""},
      {"sRGB gives no note", srgb, 3, false, "/DeviceRGB setcolorspace\n", ""},
      {"P3 is noted", p3, 3, false, "/DeviceRGB setcolorspace\n",
       "Note: ICC profile 'Display P3 (test)' is not sRGB - use -i to print its colours.\n"},
      {"gray is noted", gray, 1, false, "/DeviceGray setcolorspace\n",
       "Note: ICC profile 'Linear gray (test)' is not sRGB - use -i to print its colours.\n"},
      {"a profile that does not fit is not noted", p3, 1, false, "/DeviceGray setcolorspace\n", ""},
      {"P3 with -i", p3, 3, true, "[ /CIEBasedABC\n",
       "Note: colours from ICC profile 'Display P3 (test)'.\n"},
      {"gray with -i", gray, 1, true, "[ /CIEBasedA\n",
       "Note: colours from ICC profile 'Linear gray (test)'.\n"},
      {"misfit with -i", gray, 4, true, "/DeviceCMYK setcolorspace\n",
       "Note: ICC profile 'Linear gray (test)' not used - it is a gray profile and the "
       "picture has 4 components; drawing in /DeviceCMYK.\n"},
      {"unreadable with -i", Bytes(200, 0), 3, true, "/DeviceRGB setcolorspace\n",
       "Note: ICC profile not used - Little CMS cannot read it"},
      {"unusable with -i", quilbex_test::HeaderOnlyProfile(), 3, true, "/DeviceRGB setcolorspace\n",
       "Note: ICC profile not used - Little CMS cannot make a PostScript colour space of it; "
       "drawing in /DeviceRGB.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetupResult s = RunSetup(c.profile, c.components, c.useIcc);
    // A device space is one short line and is compared whole. A CIE-based space starts with "[",
    // so its beginning is checked and then its last 16 characters: the closing bracket directly
    // followed by setcolorspace, with no test of the language level between them.
    if (c.start[0] == '/') {
      EXPECT_EQ(s.text, c.start);
    } else {
      EXPECT_EQ(s.text.compare(0, c.start.size(), c.start), 0);
      EXPECT_EQ(s.text.substr(s.text.size() - 16), "]\nsetcolorspace\n");
    }
    // Compared as a beginning, because after "cannot read it" the library's own message may
    // follow. The count of line feeds below keeps the output to a single line.
    EXPECT_EQ(s.notes.substr(0, c.notes.size()), c.notes);
    EXPECT_LE(std::count(s.notes.begin(), s.notes.end(), '\n'), 1);
  }
}

// A CMYK space is Level 3: the document builds it, then on an interpreter
// below Level 3 puts the device space in its place.
TEST(ColourSpaceSetup, CmykChoosesAtRunTime) {
  SetupResult s = RunSetup(quilbex_test::CmykProfile(), 4, true);
  EXPECT_EQ(s.text.compare(0, 16, "[ /CIEBasedDEFG\n"), 0);
  // The array is already on the stack when this runs. If languagelevel is unknown, or is 2, the
  // condition is true: the array is popped and /DeviceCMYK pushed. At 3 the array stays. Either
  // way one operand is left for setcolorspace.
  const std::string tail =
      "]\n/languagelevel where {pop languagelevel 3 lt}{true} ifelse\n"
      "{pop /DeviceCMYK} if\nsetcolorspace\n";
  // Without this, a shorter text would make the subtraction below wrap to a huge position, and
  // substr would throw.
  ASSERT_GT(s.text.size(), tail.size());
  EXPECT_EQ(s.text.substr(s.text.size() - tail.size()), tail);
  EXPECT_EQ(s.notes, "Note: colours from ICC profile 'Multiplying inks (test)'.\n");
}

}  // namespace
