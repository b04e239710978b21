// driver.h: the program's one pass, from the command line to the last list.
#pragma once

#include "platform.h"

// Runs the whole job once and returns the exit status.
int quorvex_main(int argc, char** argv, Platform& platform);
