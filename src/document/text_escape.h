// One text, many escapings: a file name, a title or an author's name reaches
// DSC comments, PostScript strings, PDF text strings and XMP, each with
// rules of its own. Every writer escapes through these, named for where the
// text goes, rather than at each call site.
#ifndef QUILBEX_DOCUMENT_TEXT_ESCAPE_H
#define QUILBEX_DOCUMENT_TEXT_ESCAPE_H

#include <string>

namespace quilbex {

// A file name in a DSC comment, which must stay one line: control
// characters become '?'; other bytes are kept as they are.
std::string DscCommentText(const char* text);

// Text in a DSC comment as clean 7-bit text: printable ASCII that does not
// begin with '(' stands as it is; anything else is written as DSC's
// parenthesised text, a PostScript string (see PostScriptStringText).
std::string DscText(const char* text);

// The inside of a PostScript string holding the same bytes: backslash and
// parentheses escaped so that the text can never end the string, control
// characters and bytes above 127 as octal escapes, so that none breaks the
// line and a 7-bit document stays 7-bit.
std::string PostScriptStringText(const char* text);

// A PDF text string for text: a literal string with (, ) and \ escaped when
// text is printable ASCII; otherwise, when it is UTF-8, its UTF-16BE form
// with a byte order mark in hexadecimal (surrogate pairs above U+FFFF);
// otherwise each byte outside printable ASCII as an octal escape. Either
// form is a PostScript string too (as pdfmark takes it).
std::string PdfTextString(const char* text);

// Text for XML character data and attribute values (XMP), which must be
// UTF-8: &, <, >, " and ' as entities; tabs, line feeds and carriage
// returns as character references; other control characters, which XML 1.0
// cannot hold, and bytes that are not UTF-8 as U+FFFD.
std::string XmlText(const char* text);

// The text as well-formed UTF-8 without control characters other than tab,
// line feed and carriage return: anything else becomes U+FFFD. For text
// that must read the same in a PDF text string and in XMP.
std::string CleanUtf8(const char* text);

// The last part of a path: what follows the last '/' (and, on Windows,
// '\\' or a drive's ':').
const char* BaseName(const char* path);

}  // namespace quilbex

#endif  // QUILBEX_DOCUMENT_TEXT_ESCAPE_H
