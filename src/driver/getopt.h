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
// A word that begins with two dashes ends the options and is consumed.
int getopt(int argc, char* const argv[], const char* optstring);

// A long option: "--name", "--name=value" or "--name value", standing for
// code (a letter of the option string, or a number above 255 for an option
// that has no letter).
// An option without a value that may still be given one after '='
// (optionalValue: "--name" alone leaves optarg null).
struct LongOption {
  const char* name;
  bool takesValue;
  int code;
  bool optionalValue = false;
};

// As getopt, and a word "--name..." where an option may stand is a long
// option of the table: an exact name, or the start of one name only (of
// several names for one option, such as two spellings of a word, any).
// Returns its code, with its value in optarg; '?' after a message for a
// name that is unknown or ambiguous, a value given to an option without
// one, or a value missing. The word "--" alone ends the options and is
// consumed.
int getopt_long(int argc, char* const argv[], const char* optstring,
                const LongOption* longOptions, int longOptionCount);

// Puts the scanner back in its starting state; for tests and fuzzing, where
// one process scans many command lines.
void ResetGetopt();

// The invocation name: the first argument word after its last path
// separator ('/', and on Windows '\\' as well).
const char* ProgramName(const char* argv0);

}  // namespace quilbex

#endif  // QUILBEX_DRIVER_GETOPT_H
