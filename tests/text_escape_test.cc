// The escapers of document text, each named for where the text goes, over
// one table of awkward names.
#include <gtest/gtest.h>

#include "document/text_escape.h"

namespace {

struct Case {
  const char* text;
  const char* dscComment;  // DscCommentText
  const char* dsc;         // DscText
  const char* postScript;  // PostScriptStringText
  const char* pdf;         // PdfTextString
  const char* xml;         // XmlText
};

// Rows fill Case by position, so a new column goes at the same place in the struct and in every
// row.
const Case CASES[] = {
    {"photo.jpg", "photo.jpg", "photo.jpg", "photo.jpg", "(photo.jpg)", "photo.jpg"},
    {"a(b)c\\d", "a(b)c\\d", "a(b)c\\d", "a\\(b\\)c\\\\d", "(a\\(b\\)c\\\\d)", "a(b)c\\d"},
    {"(x", "(x", "(\\(x)", "\\(x", "(\\(x)", "(x"},
    {"100% <a&b> \"q\" 'r'", "100% <a&b> \"q\" 'r'", "100% <a&b> \"q\" 'r'",
     "100% <a&b> \"q\" 'r'", "(100% <a&b> \"q\" 'r')",
     "100% &lt;a&amp;b&gt; &quot;q&quot; &apos;r&apos;"},
    {"tab\there\n", "tab?here?", "(tab\\011here\\012)", "tab\\011here\\012",
     "(tab\\011here\\012)", "tab&#9;here&#10;"},
    {"\xC3\xA9t\xC3\xA9.jpg", "\xC3\xA9t\xC3\xA9.jpg", "(\\303\\251t\\303\\251.jpg)",
     "\\303\\251t\\303\\251.jpg", "<FEFF00E9007400E9002E006A00700067>",
     "\xC3\xA9t\xC3\xA9.jpg"},
    {"\xF0\x9F\x93\xB7", "\xF0\x9F\x93\xB7", "(\\360\\237\\223\\267)", "\\360\\237\\223\\267",
     "<FEFFD83DDCF7>", "\xF0\x9F\x93\xB7"},
    {"bad\xFF", "bad\xFF", "(bad\\377)", "bad\\377", "(bad\\377)", "bad\xEF\xBF\xBD"},
    {"\xED\xA0\x80", "\xED\xA0\x80", "(\\355\\240\\200)", "\\355\\240\\200",
     "(\\355\\240\\200)", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
    {"", "", "", "", "()", ""},
};

TEST(TextEscape, EachDestinationGetsItsOwnForm) {
  for (const Case& c : CASES) {
    EXPECT_EQ(quilbex::DscCommentText(c.text), c.dscComment) << c.text;
    // A leading parenthesis, a control character or a byte above 0x7F puts the text in parentheses
    // with escapes; a(b)c\d has none of these and stays bare.
    EXPECT_EQ(quilbex::DscText(c.text), c.dsc) << c.text;
    EXPECT_EQ(quilbex::PostScriptStringText(c.text), c.postScript) << c.text;
    // ASCII and malformed UTF-8 give a literal string, other valid text UTF-16 in hex after FEFF.
    // U+1F4F7 less 0x10000 is 0xF4F7: its upper ten bits, 0x3D, give D83D and its lower ten, 0xF7,
    // give DCF7.
    EXPECT_EQ(quilbex::PdfTextString(c.text), c.pdf) << c.text;
    // Malformed input yields one U+FFFD per byte, so the three bytes ED A0 80 become three.
    EXPECT_EQ(quilbex::XmlText(c.text), c.xml) << c.text;
  }
}

// Past one UTF-16 unit a PDF text string takes a surrogate pair: from the
// first such code point to the last.
TEST(TextEscape, PdfTextStringPairsCodePointsAboveTheFirstPlane) {
  // U+FFFF still fits one unit; U+10000 below is the first to need two.
  EXPECT_EQ(quilbex::PdfTextString("\xEF\xBF\xBF"), "<FEFFFFFF>");
  EXPECT_EQ(quilbex::PdfTextString("\xF0\x90\x80\x80"), "<FEFFD800DC00>");
  EXPECT_EQ(quilbex::PdfTextString("\xF4\x8F\xBF\xBF"), "<FEFFDBFFDFFF>");
}

TEST(TextEscape, CleanUtf8KeepsWhatBothPdfAndXmpCanSay) {
  EXPECT_EQ(quilbex::CleanUtf8("\xC3\xA9t\xC3\xA9 \xF0\x9F\x93\xB7\t\n"),
            "\xC3\xA9t\xC3\xA9 \xF0\x9F\x93\xB7\t\n");
  // The literals are split because a hex escape swallows following hex digits: "\x01b" would be a
  // single escape.
  EXPECT_EQ(quilbex::CleanUtf8("a\x01" "b\x7F" "c\xFF"),
            "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD");
}

TEST(TextEscape, BaseNameDropsTheFolder) {
  EXPECT_STREQ(quilbex::BaseName("photo.jpg"), "photo.jpg");
  // The cut comes after the last slash, not the first.
  EXPECT_STREQ(quilbex::BaseName("scans/1990/photo.jpg"), "photo.jpg");
  EXPECT_STREQ(quilbex::BaseName("/abs/x (1).jpg"), "x (1).jpg");
}

}  // namespace
