// Archival PDF (--pdfa, --pdfa=2b, --output-intent), the document's
// metadata (--title, --author, --subject, --keywords) and the outline
// (--outline), proven by real programs: Apache PDFBox Preflight judges
// PDF/A-1b, qpdf checks the syntax and reads the outline back, Poppler's
// pdfinfo reads the information dictionary and the XMP, pdfimages takes
// the pictures back out byte for byte, and Ghostscript's ps2pdf turns a
// PostScript outline into a PDF one.
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "picture.h"
#include "profiles.h"
#include "support.h"

namespace {

using quilbex_test::Bytes;
using quilbex_test::Image;
using quilbex_test::Quote;
using quilbex_test::ReadFile;
using quilbex_test::ReadText;
using quilbex_test::Shell;
using quilbex_test::WriteFile;

constexpr char GHOSTSCRIPT_PROFILES[] = "/usr/share/color/icc/ghostscript";

// Preflight of Debian's libpdfbox2-java and the jars it needs at run time.
constexpr char PREFLIGHT_JARS[] =
    "/usr/share/java/preflight.jar:/usr/share/java/pdfbox2.jar:"
    "/usr/share/java/fontbox2.jar:/usr/share/java/xmpbox.jar:"
    "/usr/share/java/commons-logging.jar:/usr/share/java/javax.activation.jar:"
    "/usr/share/java/jaxb-api.jar";

// A title with parentheses, a backslash, a per cent sign, XML's special
// characters, accents, CJK and a character above U+FFFF (a surrogate pair in
// UTF-16).
constexpr char AWKWARD_TITLE[] =
    "\xC3\x89t\xC3\xA9 (1) \\ 100% <a&b> \"q\" \xE6\x9D\xB1\xE4\xBA\xAC "
    "\xF0\x9F\x93\xB7";

// The value of a field of pdfinfo's report ("Title:    value"), or "".
std::string Field(const std::string& report, const std::string& name) {
  const std::string text = "\n" + report;
  const size_t at = text.find("\n" + name + ":");
  const size_t start = text.find_first_not_of(' ', at + name.size() + 2);
  if (at == std::string::npos || start == std::string::npos) return "";
  return text.substr(start, text.find('\n', start) - start);
}

bool HasJars() {
  std::string jars = PREFLIGHT_JARS;
  size_t start = 0;
  while (start < jars.size()) {
    size_t end = jars.find(':', start);
    if (end == std::string::npos) end = jars.size();
    if (Shell("test -r " + Quote(jars.substr(start, end - start))) != 0) return false;
    start = end + 1;
  }
  return true;
}

class Archival : public ::testing::Test {
 public:
  void SetUp() override {
    if (Shell("command -v qpdf >/dev/null && command -v pdfinfo >/dev/null && "
              "command -v pdfimages >/dev/null && command -v cjpeg >/dev/null") != 0) {
      GTEST_SKIP() << "qpdf, poppler-utils or cjpeg is missing (scripts/check.sh installs them)";
    }
  }

  std::string Path(const std::string& name) { return folder_.path + "/" + name; }

  // Runs the program; the exit status, with its messages in err.
  int Run(const std::string& options, const std::vector<std::string>& pictures,
          const std::string& document, std::string* err = nullptr) {
    std::string command = std::string(QUILBEX_BINARY) + " " + options + " -o " + Quote(document);
    for (const std::string& p : pictures) command += " " + Quote(p);
    const std::string errPath = document + ".err";
    const int status = Shell(command + " 2>" + Quote(errPath));
    if (err != nullptr) *err = ReadText(errPath);
    return status;
  }

  // A picture of the given components encoded by libjpeg (CMYK the Adobe
  // way), with the profile, if any, in its APP2 segments.
  std::string Picture(const std::string& name, int components, const Bytes& profile = {}) {
    const std::string path = Path(name);
    quilbex_test::EncodeOptions o;
    quilbex_test::EncodeJpeg(path, quilbex_test::Draw(96, 64, components), o);
    if (!profile.empty()) {
      WriteFile(path, quilbex_test::WithProfile(ReadFile(path), profile, 60000));
    }
    return path;
  }

  // Preflight's report on a PDF; skips the test when Java or the jars are
  // missing.
  std::string Preflight(const std::string& pdf) {
    const std::string out = pdf + ".preflight";
    Shell("java -cp " + std::string(PREFLIGHT_JARS) +
          " org.apache.pdfbox.preflight.Validator_A1b " + Quote(pdf) + " >" + Quote(out) +
          " 2>&1");
    return ReadText(out);
  }

  // qpdf finds nothing to say, Preflight calls the file valid PDF/A-1b, and
  // pdfimages gives back each picture of unchanged (the first unchanged of
  // pictures) byte for byte.
  void ExpectValid(const std::string& pdf, const std::vector<std::string>& unchanged) {
    EXPECT_EQ(Shell("qpdf --check " + Quote(pdf) + " >/dev/null 2>&1"), 0) << pdf;
    const std::string report = Preflight(pdf);
    EXPECT_NE(report.find("is a valid PDF/A-1b file"), std::string::npos) << pdf << ":\n"
                                                                          << report;
    if (unchanged.empty()) return;
    const std::string images = pdf + ".images";
    ASSERT_EQ(Shell("mkdir -p " + Quote(images) + " && pdfimages -j " + Quote(pdf) + " " +
                    Quote(images + "/i")),
              0);
    for (size_t i = 0; i < unchanged.size(); ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/i-%03zu.jpg", i);
      EXPECT_EQ(ReadFile(images + name), ReadFile(unchanged[i])) << pdf << " image " << i;
    }
  }

  bool CanValidate() {
    return Shell("command -v java >/dev/null") == 0 && HasJars();
  }

  quilbex_test::TempFolder folder_;
};

#define REQUIRE_PREFLIGHT()                                                          \
  if (!CanValidate()) {                                                              \
    GTEST_SKIP() << "Java or PDFBox Preflight is missing (scripts/check.sh installs " \
                    "default-jre-headless libpdfbox2-java libactivation-java "      \
                    "libjaxb-api-java)";                                            \
  }

// Each kind of picture the issue names, a document of its own, valid
// PDF/A-1b with its picture unchanged.
TEST_F(Archival, EveryKindOfPictureMakesAValidPdfA1b) {
  REQUIRE_PREFLIGHT();
  const std::string icc = GHOSTSCRIPT_PROFILES;
  const Bytes cmykV2 = quilbex_test::ProfileFile(icc + "/default_cmyk.icc");
  const Bytes a98 = quilbex_test::ProfileFile(icc + "/a98.icc");
  if (cmykV2.empty() || a98.empty()) GTEST_SKIP() << "libgs-common's profiles are missing";
  const std::string rgb = Picture("rgb.jpg", 3);
  const std::string gray = Picture("gray.jpg", 1);
  const std::string cmykProfiled = Picture("cmyk-v2.jpg", 4, cmykV2);
  const std::string cmyk = Picture("cmyk.jpg", 4);
  const std::string adobeRgb = Picture("a98.jpg", 3, a98);
  const struct {
    const char* name;
    std::string options;
    std::string picture;
  } cases[] = {
      {"rgb", "", rgb},
      {"gray", "", gray},
      {"cmyk-own-profile", "", cmykProfiled},
      {"cmyk-intent", "--output-intent=" + icc + "/default_cmyk.icc", cmyk},
      {"gray-under-cmyk", "--output-intent=" + icc + "/default_cmyk.icc", gray},
      {"adobe-rgb", "-i", adobeRgb},
  };
  for (const auto& c : cases) {
    const std::string pdf = Path(std::string(c.name) + ".pdf");
    std::string err;
    ASSERT_EQ(Run("-f pdf --pdfa " + c.options, {c.picture}, pdf, &err), 0) << c.name << err;
    ExpectValid(pdf, {c.picture});
  }
}

// Every EXIF orientation drawn upright, a progressive picture made
// baseline, and fifty pages of every kind mixed: valid PDF/A-1b.
TEST_F(Archival, OrientationsBaselineAndFiftyMixedPagesAreValid) {
  REQUIRE_PREFLIGHT();
  const std::string icc = GHOSTSCRIPT_PROFILES;
  const Bytes cmykV2 = quilbex_test::ProfileFile(icc + "/default_cmyk.icc");
  const Bytes a98 = quilbex_test::ProfileFile(icc + "/a98.icc");
  if (cmykV2.empty() || a98.empty()) GTEST_SKIP() << "libgs-common's profiles are missing";
  const std::string rgb = Picture("rgb.jpg", 3);
  std::vector<std::string> oriented;
  for (int o = 1; o <= 8; ++o) {
    const std::string path = Path("o" + std::to_string(o) + ".jpg");
    WriteFile(path, quilbex_test::WithApp1(ReadFile(rgb), quilbex_test::ExifBody(o, o % 2 == 0)));
    oriented.push_back(path);
  }
  const std::string orientedPdf = Path("oriented.pdf");
  ASSERT_EQ(Run("-f pdf --pdfa -a", oriented, orientedPdf), 0);
  ExpectValid(orientedPdf, oriented);

  quilbex_test::WritePnm(Path("p.ppm"), quilbex_test::Draw(120, 80, 3));
  const std::string progressive = Path("progressive.jpg");
  ASSERT_EQ(Shell("cjpeg -progressive " + Quote(Path("p.ppm")) + " >" + Quote(progressive)), 0);
  const std::string baselinePdf = Path("baseline.pdf");
  ASSERT_EQ(Run("-f pdf --pdfa -B", {progressive}, baselinePdf), 0);
  ExpectValid(baselinePdf, {});

  const std::vector<std::string> kinds = {rgb,
                                          Picture("gray.jpg", 1),
                                          Picture("cmyk-v2.jpg", 4, cmykV2),
                                          Picture("a98.jpg", 3, a98),
                                          oriented[5],
                                          progressive};
  std::vector<std::string> pages;
  for (int i = 0; i < 50; ++i) pages.push_back(kinds[i % kinds.size()]);
  const std::string mixed = Path("mixed.pdf");
  std::string err;
  ASSERT_EQ(Run("-f pdf --pdfa -i -a -B -c -p a4 -m 1cm", pages, mixed, &err), 0) << err;
  ExpectValid(mixed, {});
  ASSERT_EQ(Shell("pdfinfo " + Quote(mixed) + " >" + Quote(mixed + ".info")), 0);
  EXPECT_EQ(Field(ReadText(mixed + ".info"), "Pages"), "50");
}

// What PDF/A cannot hold is refused: status 1, an error that names the file
// and the way out, and the output as it was (a named file unchanged, nothing
// on standard output).
TEST_F(Archival, WhatCannotConformIsRefusedAndTheOutputStaysAsItWas) {
  const std::string icc = GHOSTSCRIPT_PROFILES;
  if (quilbex_test::ProfileFile(icc + "/default_cmyk.icc").empty() ||
      quilbex_test::ProfileFile(icc + "/ps_cmyk.icc").empty()) {
    GTEST_SKIP() << "libgs-common's profiles are missing";
  }
  const std::string rgb = Picture("rgb.jpg", 3);
  const std::string cmyk = Picture("cmyk.jpg", 4);
  const std::string p3 = Picture("p3.jpg", 3, quilbex_test::DisplayP3Profile());
  const std::string link = Path("link.icc");
  WriteFile(link, quilbex_test::DeviceLinkProfile());
  const struct {
    std::string options;
    std::vector<std::string> pictures;
    std::string message;
  } cases[] = {
      // Among many pictures, the refusal comes from the scan, before the
      // document begins, named as runs of many files name it.
      {"-f pdf --pdfa", {rgb, cmyk},
       cmyk + ": Error: JPEG file '" + cmyk + "' is CMYK and has no usable ICC profile of "
       "version 2, which PDF/A needs under an RGB output intent - give --output-intent with "
       "a CMYK profile!\nSummary: 1 of 2 files refused - no document written."},
      {"-f pdf --pdfa --output-intent " + icc + "/default_cmyk.icc", {rgb},
       "Error: JPEG file '" + rgb + "' is RGB and has no usable ICC profile of version 2, "
       "which PDF/A needs under a CMYK output intent - give --output-intent with an RGB "
       "profile!"},
      {"-f pdf --pdfa -i", {p3},
       "Error: JPEG file '" + p3 + "': its ICC profile 'Display P3 (test)' is of ICC version "
       "4, which PDF/A-1 cannot hold - use --pdfa=2b, or leave out -i!"},
      {"-f pdf --pdfa --output-intent " + icc + "/ps_cmyk.icc", {cmyk},
       "Error: output intent profile '" + icc + "/ps_cmyk.icc' cannot be used - it is of ICC "
       "version 4, and PDF/A-1 takes version 2 only!"},
      {"-f pdf --pdfa=2b --output-intent " + link, {rgb},
       "Error: output intent profile '" + link + "' cannot be used - it is not an output, "
       "display or colour space profile!"},
      {"-f pdf --pdfa --output-intent " + Path("none.icc"), {rgb},
       "Error: cannot read output intent profile '" + Path("none.icc") + "'!"},
      {"-f ps --pdfa", {rgb}, "Error: --pdfa works only with -f pdf - PDF/A is a kind of PDF!"},
      {"-f pdf --pdfa=3u", {rgb},
       "Error: unknown PDF/A level '3u' - give --pdfa for PDF/A-1b or --pdfa=2b!"},
      {"-f pdf --output-intent " + icc + "/default_cmyk.icc", {rgb},
       "Error: --output-intent works only with --pdfa!"},
      // An -o name ending in .pdf gives PDF: EPS is asked for by name.
      {"-f eps --outline", {rgb},
       "Error: --outline works only with -f pdf or -f ps - an EPS document has no pages to "
       "list!"},
  };
  const std::string output = Path("kept.pdf");
  for (const auto& c : cases) {
    WriteFile(output, quilbex_test::ToBytes("as it was\n"));
    std::string err;
    EXPECT_EQ(Run(c.options, c.pictures, output, &err), 1) << c.options;
    // After the notes on the pictures read, the error ends the messages.
    const std::string last = c.message + "\n";
    EXPECT_TRUE(err.size() >= last.size() && err.compare(err.size() - last.size(), last.size(),
                                                         last) == 0)
        << c.options << "\n" << err;
    EXPECT_EQ(ReadText(output), "as it was\n") << c.options;
  }
  // To standard output, a refused first picture leaves nothing written.
  quilbex_test::RunResult r = quilbex_test::RunProgram({"-f", "pdf", "--pdfa", cmyk});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // With -d, the format must be PDF too.
  const std::string dir = Path("out");
  ASSERT_EQ(Shell("mkdir " + Quote(dir)), 0);
  r = quilbex_test::RunProgram({"--pdfa", "-d", dir, rgb});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: --pdfa works only with -f pdf - PDF/A is a kind of PDF!\n");
  EXPECT_EQ(Shell("test -z \"$(ls -A " + Quote(dir) + ")\""), 0);
}

// PDF/A-2b takes what PDF/A-1 refuses: a version-4 profile, as with -i or as
// the output intent. No validator of PDF/A-2 is packaged in Debian: the
// document is checked by qpdf, its XMP names part 2, and Preflight, judging
// it by PDF/A-1b, finds nothing but the part number and the profile version.
TEST_F(Archival, PdfA2bTakesVersionFourProfiles) {
  REQUIRE_PREFLIGHT();
  const std::string icc = GHOSTSCRIPT_PROFILES;
  if (quilbex_test::ProfileFile(icc + "/ps_cmyk.icc").empty()) {
    GTEST_SKIP() << "libgs-common's profiles are missing";
  }
  const std::string p3 = Picture("p3.jpg", 3, quilbex_test::DisplayP3Profile());
  const std::string cmyk = Picture("cmyk.jpg", 4);
  const struct {
    const char* name;
    std::string options;
    std::string picture;
  } cases[] = {
      {"p3", "-i", p3},
      {"v4-intent", "--output-intent " + icc + "/ps_cmyk.icc", cmyk},
  };
  for (const auto& c : cases) {
    const std::string pdf = Path(std::string(c.name) + ".pdf");
    std::string err;
    ASSERT_EQ(Run("-f pdf --pdfa=2b " + c.options, {c.picture}, pdf, &err), 0) << err;
    EXPECT_EQ(Shell("qpdf --check " + Quote(pdf) + " >/dev/null 2>&1"), 0);
    ASSERT_EQ(Shell("pdfinfo -meta " + Quote(pdf) + " >" + Quote(pdf + ".meta")), 0);
    EXPECT_NE(ReadText(pdf + ".meta").find("<pdfaid:part>2</pdfaid:part>"), std::string::npos);
    // Preflight's findings, one a line ("2.1.6 : Invalid graphics object,
    // ..."); only those of the part number and of the version-4 profile
    // may be there.
    const std::string report = Preflight(pdf);
    std::istringstream lines(report);
    std::string line;
    int findings = 0;
    while (std::getline(lines, line)) {
      if (!std::regex_search(line, std::regex("^[0-9]+(\\.[0-9]+)+ : "))) continue;
      ++findings;
      const bool expected = line.find("part must be 1") != std::string::npos ||
                            line.find("Invalid version of the ICCProfile") != std::string::npos;
      EXPECT_TRUE(expected) << c.name << ": " << line;
    }
    EXPECT_GT(findings, 0) << c.name << ": Preflight took part 2 for part 1:\n" << report;
  }
}

// The title, author, subject and keywords reach the information dictionary
// and the XMP alike, a non-ASCII title included; the dates of both are
// equal and carry their time zone; SOURCE_DATE_EPOCH gives the same bytes.
TEST_F(Archival, MetadataReachesTheInformationDictionaryAndTheXmp) {
  const std::string rgb = Picture("rgb.jpg", 3);
  const std::string options = std::string("-f pdf --pdfa --title ") + Quote(AWKWARD_TITLE) +
                              " --author 'A. N. Archivist & Co' --subject 'Scans <1990>'"
                              " --keywords 'court, 1990'";
  const std::string a = Path("a.pdf"), b = Path("b.pdf");
  ASSERT_EQ(Run(options, {rgb}, a), 0);
  ASSERT_EQ(Run(options, {rgb}, b), 0);
  ASSERT_EQ(Shell("pdfinfo " + Quote(a) + " >" + Quote(a + ".info")), 0);
  const std::string info = ReadText(a + ".info");
  EXPECT_EQ(Field(info, "Title"), AWKWARD_TITLE);
  EXPECT_EQ(Field(info, "Author"), "A. N. Archivist & Co");
  EXPECT_EQ(Field(info, "Subject"), "Scans <1990>");
  EXPECT_EQ(Field(info, "Keywords"), "court, 1990");
  EXPECT_EQ(Field(info, "Producer"), "quilbex V1.5");
  ASSERT_EQ(Shell("pdfinfo -meta " + Quote(a) + " >" + Quote(a + ".meta")), 0);
  const std::string meta = ReadText(a + ".meta");
  for (const char* want :
       {"<rdf:li xml:lang=\"x-default\">\xC3\x89t\xC3\xA9 (1) \\ 100% &lt;a&amp;b&gt; "
        "&quot;q&quot; \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x93\xB7</rdf:li>",
        "<rdf:li>A. N. Archivist &amp; Co</rdf:li>", "Scans &lt;1990&gt;",
        "<pdf:Keywords>court, 1990</pdf:Keywords>", "<pdfaid:part>1</pdfaid:part>",
        "<pdfaid:conformance>B</pdfaid:conformance>"}) {
    EXPECT_NE(meta.find(want), std::string::npos) << want << "\n" << meta;
  }
  if (CanValidate()) ExpectValid(a, {rgb});

  // SOURCE_DATE_EPOCH: the same bytes, and the time in UTC in both places.
  const std::string command = std::string(QUILBEX_BINARY) + " " + options + " " + Quote(rgb);
  ASSERT_EQ(Shell("SOURCE_DATE_EPOCH=1700000000 " + command + " >" + Quote(a)), 0);
  ASSERT_EQ(Shell("SOURCE_DATE_EPOCH=1700000000 " + command + " >" + Quote(b)), 0);
  const std::string first = ReadText(a);
  EXPECT_EQ(first, ReadText(b));
  EXPECT_NE(first.find("/CreationDate (D:20231114221320Z)"), std::string::npos);
  EXPECT_NE(first.find("/ModDate (D:20231114221320Z)"), std::string::npos);
  EXPECT_NE(first.find("<xmp:CreateDate>2023-11-14T22:13:20Z</xmp:CreateDate>"),
            std::string::npos);
  // A local time carries its offset from UTC, in both forms alike.
  ASSERT_EQ(Shell("env -u SOURCE_DATE_EPOCH TZ=EST5 " + command + " >" + Quote(a)), 0);
  const std::string local = ReadText(a);
  EXPECT_NE(local.find("-05'00')\n   /ModDate"), std::string::npos);
  EXPECT_NE(local.find("-05:00</xmp:CreateDate>"), std::string::npos);
}

// Without --pdfa the metadata still reaches a plain PDF, and the
// PostScript and EPS documents' %%Title and %%For as 7-bit text.
TEST_F(Archival, MetadataInPlainPdfPostScriptAndEps) {
  const std::string rgb = Picture("rgb.jpg", 3);
  const std::string options = std::string("--title ") + Quote(AWKWARD_TITLE) + " --author 'Ann'";
  const std::string pdf = Path("plain.pdf");
  ASSERT_EQ(Run("-f pdf " + options, {rgb}, pdf), 0);
  ASSERT_EQ(Shell("pdfinfo " + Quote(pdf) + " >" + Quote(pdf + ".info")), 0);
  const std::string info = ReadText(pdf + ".info");
  EXPECT_EQ(Field(info, "Title"), AWKWARD_TITLE);
  EXPECT_EQ(Field(info, "Author"), "Ann");
  EXPECT_EQ(ReadText(pdf).find("Metadata"), std::string::npos);
  const std::string dsc =
      "%%Title: (\\303\\211t\\303\\251 \\(1\\) \\\\ 100% <a&b> \"q\" "
      "\\346\\235\\261\\344\\272\\254 \\360\\237\\223\\267)\n%%For: Ann\n";
  for (const char* format : {"ps", "eps"}) {
    const std::string document = Path(std::string("d.") + format);
    ASSERT_EQ(Run(std::string("-f ") + format + " " + options, {rgb}, document), 0);
    const std::string text = ReadText(document);
    EXPECT_NE(text.find(dsc), std::string::npos) << format;
    EXPECT_NE(text.find("%%DocumentData: Clean7Bit"), std::string::npos) << format;
  }
}

// --outline: a bookmark per page named after its file without the folder,
// in page order, read back by qpdf; in PostScript as pdfmark entries that
// ps2pdf turns into the same outline.
TEST_F(Archival, OutlineListsEveryPageByItsName) {
  if (Shell("command -v ps2pdf >/dev/null") != 0) {
    GTEST_SKIP() << "Ghostscript is missing (scripts/check.sh installs it)";
  }
  const std::string a = Picture("first (1).jpg", 3);
  const std::string b = Picture("\xC3\xA9t\xC3\xA9.jpg", 1);
  const std::string pdf = Path("outline.pdf");
  ASSERT_EQ(Run("-f pdf --outline --pdfa", {a, b, a}, pdf), 0);
  const std::string ps = Path("outline.ps");
  ASSERT_EQ(Run("-f ps --outline", {a, b, a}, ps), 0);
  const std::string converted = Path("converted.pdf");
  ASSERT_EQ(Shell("ps2pdf " + Quote(ps) + " " + Quote(converted) + " 2>/dev/null"), 0);
  for (const std::string& document : {pdf, converted}) {
    ASSERT_EQ(Shell("qpdf --check " + Quote(document) + " >/dev/null 2>&1"), 0) << document;
    ASSERT_EQ(Shell("qpdf --json --json-key=outlines " + Quote(document) + " >" +
                    Quote(document + ".json")),
              0);
    const std::string json = ReadText(document + ".json");
    const size_t first = json.find("\"title\": \"first (1).jpg\"");
    const size_t second = json.find("\"title\": \"\xC3\xA9t\xC3\xA9.jpg\"");
    const size_t third = json.find("\"title\": \"first (1).jpg\"", first + 1);
    EXPECT_NE(first, std::string::npos) << json;
    EXPECT_NE(second, std::string::npos) << json;
    EXPECT_NE(third, std::string::npos) << json;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_EQ(json.find(folder_.path), std::string::npos) << "a folder in a title";
  }
  if (CanValidate()) ExpectValid(pdf, {a, b, a});
  // Interpreters without pdfmark define it as cleartomark first.
  EXPECT_NE(ReadText(ps).find("/pdfmark where {pop} {userdict /pdfmark /cleartomark load put} "
                              "ifelse\n"),
            std::string::npos);
}

}  // namespace
