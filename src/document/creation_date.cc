#include "document/creation_date.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace quilbex {

namespace {

// The latest time whose year still has four digits: 9999-12-31 23:59:59 UTC.
constexpr long long LAST_FOUR_DIGIT_YEAR_SECOND = 253402300799LL;

// SOURCE_DATE_EPOCH must be a plain non-negative decimal number of seconds.
bool ParseEpoch(const char* text, time_t& when) {
  if (*text == '\0') return false;
  long long seconds = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    seconds = seconds * 10 + (*p - '0');
    if (seconds > LAST_FOUR_DIGIT_YEAR_SECOND) return false;
  }
  when = static_cast<time_t>(seconds);
  return true;
}

// Breaks a non-negative count of seconds since 1970-01-01 00:00:00 UTC down
// by the proleptic Gregorian calendar, so that every platform gives the same
// text up to the year 9999 whatever its own time functions can do.
void BreakDownUtc(long long seconds, struct tm& t) {
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  t = tm();
  t.tm_hour = static_cast<int>(rest / 3600);
  t.tm_min = static_cast<int>(rest / 60 % 60);
  t.tm_sec = static_cast<int>(rest % 60);
  t.tm_wday = static_cast<int>((days + 4) % 7);  // 1970-01-01 was a Thursday
  // Counted in eras of 400 years from 0000-03-01, so that the leap day
  // ends each year of the count.
  days += 719468;
  long long era = days / 146097;
  long long dayOfEra = days - era * 146097;
  long long yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  long long shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 is March
  t.tm_mday = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  t.tm_mon = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 2 : shiftedMonth - 10);
  long long year = yearOfEra + era * 400 + (t.tm_mon <= 1 ? 1 : 0);
  t.tm_year = static_cast<int>(year - 1900);
}

// The days from 1970-01-01 to the date of t (proleptic Gregorian), the
// inverse of BreakDownUtc's calendar.
long long DaysFromCivil(const struct tm& t) {
  long long year = t.tm_year + 1900LL - (t.tm_mon <= 1 ? 1 : 0);
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long yearOfEra = year - era * 400;
  const long long shiftedMonth = t.tm_mon <= 1 ? t.tm_mon + 10 : t.tm_mon - 2;
  const long long dayOfYear = (153 * shiftedMonth + 2) / 5 + t.tm_mday - 1;
  const long long dayOfEra =
      yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// The time broken down, its fields checked to be in range with a
// four-digit year.
bool BreakDown(time_t when, bool utc, struct tm& t) {
  if (utc) {
    if (when < 0 || static_cast<long long>(when) > LAST_FOUR_DIGIT_YEAR_SECOND) {
      return false;
    }
    BreakDownUtc(static_cast<long long>(when), t);
  } else if (!LocalTime(when, t)) {
    return false;
  }
  return t.tm_year + 1900 >= 1000 && t.tm_year + 1900 <= 9999 &&
         t.tm_wday >= 0 && t.tm_wday <= 6 && t.tm_mon >= 0 && t.tm_mon <= 11 &&
         t.tm_mday >= 1 && t.tm_mday <= 31 && t.tm_hour >= 0 &&
         t.tm_hour <= 23 && t.tm_min >= 0 && t.tm_min <= 59 &&
         t.tm_sec >= 0 && t.tm_sec <= 60;
}

// The time of the document: SOURCE_DATE_EPOCH as UTC when valid, else the
// local time now, else the epoch itself. With zone, the local time's offset
// from UTC in seconds (0 for UTC) is set too.
void DocumentTime(FILE* err, struct tm& t, bool& utc, long long* zone = nullptr) {
  if (zone != nullptr) *zone = 0;
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch != nullptr) {
    time_t when;
    if (ParseEpoch(epoch, when) && BreakDown(when, true, t)) {
      utc = true;
      return;
    }
    std::fputs(
        "Warning: SOURCE_DATE_EPOCH is not a valid number of seconds - "
        "using the current time!\n",
        err);
  }
  utc = false;
  const time_t now = std::time(nullptr);
  if (!BreakDown(now, false, t)) {
    BreakDown(0, true, t);
    utc = true;
    return;
  }
  struct tm u;
  if (zone != nullptr && BreakDown(now, true, u)) {
    *zone = (DaysFromCivil(t) - DaysFromCivil(u)) * 86400 +
            (t.tm_hour - u.tm_hour) * 3600LL + (t.tm_min - u.tm_min) * 60LL +
            (t.tm_sec - u.tm_sec);
  }
}

// The 24-character text of a time broken down and checked.
void FormatFields(const struct tm& t, char text[25]) {
  static const char* const WEEKDAYS[7] = {"Sun", "Mon", "Tue", "Wed",
                                          "Thu", "Fri", "Sat"};
  static const char* const MONTHS[12] = {"Jan", "Feb", "Mar", "Apr",
                                         "May", "Jun", "Jul", "Aug",
                                         "Sep", "Oct", "Nov", "Dec"};
  // The fields are range-checked, so the text is exactly 24 characters;
  // the larger buffer keeps the compiler's bound check quiet.
  char line[64];
  std::snprintf(line, sizeof line, "%s %s %2d %02d:%02d:%02d %4d",
                WEEKDAYS[t.tm_wday], MONTHS[t.tm_mon], t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec, t.tm_year + 1900);
  std::memcpy(text, line, 25);
}

}  // namespace

bool FormatCreationDate(time_t when, bool utc, char text[25]) {
  struct tm t;
  if (!BreakDown(when, utc, t)) return false;
  FormatFields(t, text);
  return true;
}

std::string DocumentCreationDate(FILE* err) {
  struct tm t;
  bool utc;
  DocumentTime(err, t, utc);
  char text[25];
  FormatFields(t, text);
  return std::string(text) + "\n";
}

std::string PdfCreationDate(FILE* err) {
  struct tm t;
  bool utc;
  DocumentTime(err, t, utc);
  char line[64];
  std::snprintf(line, sizeof line, "D:%04d%02d%02d%02d%02d%02d%s",
                t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                t.tm_sec, utc ? "Z" : "");
  return line;
}

ZonedDates ZonedCreationDates(FILE* err) {
  struct tm t;
  bool utc;
  long long zone = 0;
  DocumentTime(err, t, utc, &zone);
  char pdf[64], xmp[64];
  std::snprintf(pdf, sizeof pdf, "D:%04d%02d%02d%02d%02d%02d", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  std::snprintf(xmp, sizeof xmp, "%04d-%02d-%02dT%02d:%02d:%02d",
                t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                t.tm_sec);
  ZonedDates dates{pdf, xmp};
  if (utc || zone == 0) {
    dates.pdf += "Z";
    dates.xmp += "Z";
    return dates;
  }
  const char sign = zone < 0 ? '-' : '+';
  const long long minutes = (zone < 0 ? -zone : zone) / 60;
  const int hours = static_cast<int>(minutes / 60 % 24);
  const int rest = static_cast<int>(minutes % 60);
  std::snprintf(pdf, sizeof pdf, "%c%02d'%02d'", sign, hours, rest);
  std::snprintf(xmp, sizeof xmp, "%c%02d:%02d", sign, hours, rest);
  dates.pdf += pdf;
  dates.xmp += xmp;
  return dates;
}

}  // namespace quilbex
