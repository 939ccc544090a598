// Many files in one run (-d): every input converted into a folder, several
// at once, each document written as a single run with -o would write it.
#ifndef QUILBEX_DRIVER_BATCH_H
#define QUILBEX_DRIVER_BATCH_H

#include <string>

#include "common/image_info.h"

namespace quilbex {

// The document of input in directory: DIR/NAME.eps, NAME being the input's
// file name without its folder and without its last extension; extension
// replaces ".eps" for the other formats.
std::string DocumentPath(const char* directory, const char* input,
                         const char* extension = ".eps");

// Converts each of the count input words into directory, jobs files at once
// (0: as many as there are processors to run on), with the choices in
// options. Messages go to standard error: each file's together, in the
// order of the inputs, notes left out and every line begun with the input's
// name, then a summary line; on a terminal a status line meanwhile. The
// words are command-line words, which expand as ExpandInputWord says, or
// with expand false names taken as they stand (from a list). Returns 0
// when every file was converted, else 1.
int ConvertIntoDirectory(const ImageInfo& options, const char* directory,
                         int jobs, int count, char* words[],
                         bool expand = true);

}  // namespace quilbex

#endif  // QUILBEX_DRIVER_BATCH_H
