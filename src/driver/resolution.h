#ifndef QUILBEX_DRIVER_RESOLUTION_H
#define QUILBEX_DRIVER_RESOLUTION_H

namespace quilbex {

// Reads the -r argument as a decimal number: leading white space, an optional
// sign, then digits with an optional fraction and exponent, or one of the
// words inf, infinity and nan in any letter case. There is no hexadecimal
// form. Reading stops at the first character that does not fit; text that
// does not begin with a number gives 0.0. end, when given, receives where
// reading stopped: text's end when the whole text is the number.
double ReadResolution(const char* text, const char** end = nullptr);

// The smallest resolution taken: at it, the box of the largest picture a
// JPEG file can hold (65,535 pixels a side) stays within the integer range
// of PostScript (below 2^31 points), margins included.
inline constexpr float MIN_RESOLUTION = 0.0022f;

// Why a -r value is refused: null when it is taken (0 selects the file's
// own resolution); "" for a value below zero, infinite or not a number,
// whose error says it all; otherwise the reason, to follow the word on the
// line after the error. whole: the word was a number and nothing else.
const char* ResolutionFault(float resolution, bool whole);

}  // namespace quilbex

#endif  // QUILBEX_DRIVER_RESOLUTION_H
