// The creation time that documents record: the time in SOURCE_DATE_EPOCH,
// as UTC, when it holds a valid number of seconds, so that builds can be
// reproduced; the clock's local time otherwise.
#ifndef QUILBEX_DOCUMENT_CREATION_DATE_H
#define QUILBEX_DOCUMENT_CREATION_DATE_H

#include <cstdio>
#include <ctime>
#include <string>

namespace quilbex {

// The 24-character creation time, "Mon Mar  2 09:05:07 2015", in English
// whatever the locale; utc selects UTC instead of local time. Returns false
// when the time cannot be broken down or has no four-digit year.
bool FormatCreationDate(time_t when, bool utc, char text[25]);

// The creation date text for a PostScript document, as FormatCreationDate
// writes it, with a line feed (with a warning on err when SOURCE_DATE_EPOCH
// is set but not valid).
std::string DocumentCreationDate(FILE* err);

// The same time as a PDF date: "D:YYYYMMDDHHmmSS", followed by "Z" when it
// is UTC (a local time carries no offset).
std::string PdfCreationDate(FILE* err);

// The same time with its time zone, as archival PDF wants it, from one
// reading of the clock: in the information dictionary's form,
// "D:YYYYMMDDHHmmSS" followed by "Z" for UTC or by the offset from UTC,
// "+HH'mm'" (or '-'), and in XMP's form, "YYYY-MM-DDTHH:mm:SS" followed by
// "Z" or "+HH:mm".
struct ZonedDates {
  std::string pdf;
  std::string xmp;
};
ZonedDates ZonedCreationDates(FILE* err);

}  // namespace quilbex

#endif  // QUILBEX_DOCUMENT_CREATION_DATE_H
