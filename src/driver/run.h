#ifndef QUILBEX_DRIVER_RUN_H
#define QUILBEX_DRIVER_RUN_H

namespace quilbex {

// One run of the program: reads the command line, opens the files, converts,
// and returns the exit status.
int RunQuilbex(int argc, char* argv[]);

}  // namespace quilbex

#endif  // QUILBEX_DRIVER_RUN_H
