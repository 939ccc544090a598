#include "driver/run.h"

int main(int argc, char* argv[]) { return quilbex::RunQuilbex(argc, argv); }
