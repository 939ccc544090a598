/*
 * Reads a resolution from text and decides whether its value can be taken. ReadResolution marks
 * out the accepted characters itself and leaves only the rounding to strtod. Its end pointer lets
 * the caller work out the whole flag that ResolutionFault tests before the value.
 */
#include "driver/resolution.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace quilbex {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// True when text begins with word, letters compared without regard to case.
bool StartsWithWord(const char* text, const char* word) {
  // word has to be in lower case; a shorter text stops the loop at its terminating null.
  for (; *word != '\0'; ++text, ++word) {
    char c = *text;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != *word) return false;
  }
  return true;
}

}  // namespace

double ReadResolution(const char* text, const char** end) {
  // Set first, so that text without a number leaves end at its start.
  if (end != nullptr) *end = text;
  const char* p = text;
  while (IsSpace(*p)) ++p;

  const char* numberStart = p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }

  if (StartsWithWord(p, "inf")) {
    double inf = std::numeric_limits<double>::infinity();
    if (end != nullptr) {
      *end = p + (StartsWithWord(p, "infinity") ? 8 : 3);
    }
    return negative ? -inf : inf;
  }
  if (StartsWithWord(p, "nan")) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    if (end != nullptr) *end = p + 3;
    return negative ? -nan : nan;
  }

  size_t digits = 0;
  while (IsDigit(*p)) ++p, ++digits;
  if (*p == '.') {
    ++p;
    while (IsDigit(*p)) ++p, ++digits;
  }
  // Digits on both sides of the point are counted together: "5." and ".5" are numbers, "." is not.
  if (digits == 0) return 0.0;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    // An exponent counts only with a digit: "3e+" gives 3 and end stays at the "e".
    if (IsDigit(*q)) {
      while (IsDigit(*q)) ++q;
      p = q;
    }
  }

  // The text is now plain decimal, which strtod rounds to nearest, ties to
  // even; its hexadecimal and word forms can no longer be reached.
  std::string number(numberStart, static_cast<size_t>(p - numberStart));
  if (end != nullptr) *end = p;
  // A value too large for a double, such as 1e999, becomes infinity, which ResolutionFault
  // refuses.
  return std::strtod(number.c_str(), nullptr);
}

const char* ResolutionFault(float resolution, bool whole) {
  if (!whole) return "is not a number - give dots per inch, or 0 for the file's own";
  // NaN fails every comparison, so it needs its own test.
  if (resolution < 0.0f || std::isnan(resolution) || std::isinf(resolution)) {
    return "";
  }
  // Zero passes, negative zero too. At 0.002 dpi, 65,535 pixels would span 65,535 * 72 / 0.002,
  // about 2.36 billion points, beyond 2^31.
  if (resolution > 0.0f && resolution < MIN_RESOLUTION) {
    return "is below 0.0022 dpi, where the box of a large picture leaves the "
           "integer range";
  }
  return nullptr;
}

}  // namespace quilbex
