/*
 * Hands the command line and RunQuilbex to RunProgramEntry, whose result becomes the exit status.
 */
#include "driver/run.h"
#include "platform/platform.h"

int main(int argc, char* argv[]) {
  return quilbex::RunProgramEntry(argc, argv, quilbex::RunQuilbex);
}
