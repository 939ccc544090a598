#ifndef QUILBEX_DRIVER_RESOLUTION_H
#define QUILBEX_DRIVER_RESOLUTION_H

namespace quilbex {

// Reads the -r argument as a decimal number: leading white space, an optional
// sign, then digits with an optional fraction and exponent, or one of the
// words inf, infinity and nan in any letter case. There is no hexadecimal
// form. Reading stops at the first character that does not fit; text that
// does not begin with a number gives 0.0.
double ReadResolution(const char* text);

}  // namespace quilbex

#endif  // QUILBEX_DRIVER_RESOLUTION_H
