// The program's own option scanner. It follows the POSIX getopt interface but
// lives in the quilbex namespace, so it never meets the platform's scanner of
// the same names.
#ifndef QUILBEX_DRIVER_GETOPT_H
#define QUILBEX_DRIVER_GETOPT_H

namespace quilbex {

extern int optind;    // index of the next word to scan
extern char* optarg;  // argument of the option just returned, or null
extern int opterr;    // when not 0, the scanner prints its messages
extern int optopt;    // the option character examined last

// Returns the option letter, '?' for an error, or -1 when the options end.
int getopt(int argc, char* const argv[], const char* optstring);

// Puts the scanner back in its starting state; for tests and fuzzing, where
// one process scans many command lines.
void ResetGetopt();

// The invocation name: the first argument word after its last path
// separator ('/', and on Windows '\\' as well).
const char* ProgramName(const char* argv0);

}  // namespace quilbex

#endif  // QUILBEX_DRIVER_GETOPT_H
