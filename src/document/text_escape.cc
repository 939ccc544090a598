/*
 * Rewrites zero-terminated text for the syntax that will hold it, keeping no state between calls.
 * DecodeOne judges UTF-8 for all who need it: PdfTextString wants the whole text to pass and
 * otherwise falls back to octal bytes, while XmlText and CleanUtf8 replace just the bytes that
 * fail. The results for PostScript strings come without their parentheses, which DscText adds
 * around them.
 */
#include "document/text_escape.h"

#include <cstdint>
#include <vector>

#include "document/image_program.h"

namespace quilbex {

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool IsPrintableAscii(unsigned char c) { return c >= 0x20 && c < 0x7F; }

// Decodes one UTF-8 sequence at p (not at the terminating zero): its code
// point and length, or false when it is not well-formed (no surrogates, no
// overlong forms, nothing above U+10FFFF).
bool DecodeOne(const unsigned char* p, uint32_t& point, int& length) {
  uint32_t c = *p;
  int more = 0;
  // The smallest code point that needs this many bytes; a smaller result is overlong, as C0 80,
  // which gives 0 where 0x80 is the least.
  uint32_t least = 0;
  if (c < 0x80) {
  } else if ((c & 0xE0) == 0xC0) {
    c &= 0x1F, more = 1, least = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    c &= 0x0F, more = 2, least = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    c &= 0x07, more = 3, least = 0x10000;
  } else {
    return false;
  }
  for (int i = 1; i <= more; ++i) {
    // The terminating zero fails this test too, so a sequence cut short by the end of the text is
    // refused before anything past it is read.
    if ((p[i] & 0xC0) != 0x80) return false;
    // E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    c = (c << 6) | (p[i] & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  point = c;
  length = more + 1;
  return true;
}

// The code points of text when it is well-formed UTF-8; false otherwise.
bool DecodeUtf8(const char* text, std::vector<uint32_t>& points) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    uint32_t c;
    int length;
    // On failure points keeps what was decoded so far, so the caller must not use it.
    if (!DecodeOne(p, c, length)) return false;
    points.push_back(c);
    p += length;
  }
  return true;
}

}  // namespace

std::string DscCommentText(const char* text) {
  std::string line(text);
  for (char& c : line) {
    if (IsControl(static_cast<unsigned char>(c))) c = '?';
  }
  return line;
}

std::string DscText(const char* text) {
  // A text that begins with a parenthesis would be taken for the parenthesised form, so "(a)"
  // becomes "(\(a\))". Empty text stays empty.
  bool plain = *text != '(';
  for (const char* p = text; *p != '\0'; ++p) {
    if (!IsPrintableAscii(static_cast<unsigned char>(*p))) plain = false;
  }
  if (plain) return text;
  return "(" + PostScriptStringText(text) + ")";
}

std::string PostScriptStringText(const char* text) {
  std::string s;
  for (const char* p = text; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\\' || c == '(' || c == ')') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (IsControl(c) || c > 127) {
      // Always three digits, so that a digit that follows is not drawn into the escape: a line
      // feed before "1" gives \0121.
      AppendFormat(s, "\\%03o", static_cast<unsigned>(c));
    } else {
      s += static_cast<char>(c);
    }
  }
  return s;
}

std::string PdfTextString(const char* text) {
  bool ascii = true;
  for (const char* p = text; *p != '\0'; ++p) {
    // Control characters do not count here: a text whose only oddity is a tab stays a literal
    // string with an octal escape.
    if (static_cast<unsigned char>(*p) >= 0x80) ascii = false;
  }
  std::vector<uint32_t> points;
  if (!ascii && DecodeUtf8(text, points)) {
    std::string s = "<FEFF";
    for (uint32_t c : points) {
      if (c >= 0x10000) {
        // U+1F600 leaves 0xF600, whose upper bits give D83D and whose lower ten give DE00.
        c -= 0x10000;
        AppendFormat(s, "%04X%04X", 0xD800 + (c >> 10), 0xDC00 + (c & 0x3FF));
      } else {
        AppendFormat(s, "%04X", c);
      }
    }
    return s + ">";
  }
  std::string s = "(";
  for (const char* p = text; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\\' || c == '(' || c == ')') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (IsPrintableAscii(c)) {
      s += static_cast<char>(c);
    } else {
      AppendFormat(s, "\\%03o", static_cast<unsigned>(c));
    }
  }
  return s + ")";
}

std::string XmlText(const char* text) {
  std::string s;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    const unsigned char c = *p;
    if (c >= 0x80) {
      uint32_t point;
      int length;
      if (DecodeOne(p, point, length)) {
        s.append(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
        p += length;
      } else {
        s += "\xEF\xBF\xBD";
        // Steps over one byte only, so that a good character right after a broken lead byte is
        // kept: E2 41 gives U+FFFD and "A".
        ++p;
      }
      continue;
    }
    switch (c) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      case '"': s += "&quot;"; break;
      case '\'': s += "&apos;"; break;
      // Written raw, these three would be turned into blanks by an XML parser when they stand in
      // an attribute value.
      case '\t': s += "&#9;"; break;
      case '\n': s += "&#10;"; break;
      case '\r': s += "&#13;"; break;
      default:
        // XML 1.0 allows 0x7F, so it passes unchanged here, though CleanUtf8 replaces it.
        if (IsControl(c) && c != 0x7F) {
          s += "\xEF\xBF\xBD";
        } else {
          s += static_cast<char>(c);
        }
    }
    ++p;
  }
  return s;
}

std::string CleanUtf8(const char* text) {
  std::string s;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    uint32_t point;
    int length;
    if (!DecodeOne(p, point, length)) {
      s += "\xEF\xBF\xBD";
      // The range test comes before the cast, which would otherwise narrow U+0101 to the control
      // character 0x01.
      ++p;
    } else if (point < 0x80 && IsControl(static_cast<unsigned char>(point)) &&
               point != '\t' && point != '\n' && point != '\r') {
      s += "\xEF\xBF\xBD";
      ++p;
    } else {
      s.append(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
      p += length;
    }
  }
  return s;
}

const char* BaseName(const char* path) {
  // Points into path, so it lives no longer than path does. A path without a separator is returned
  // whole; one that ends in a separator gives an empty name.
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p) {
#ifdef _WIN32
    if (*p == '\\' || *p == ':') base = p + 1;
#endif
    if (*p == '/') base = p + 1;
  }
  return base;
}

}  // namespace quilbex
