// driver.h: the program's one pass, from the command line to the last list.
#pragma once

#include "platform.h"

// Runs the whole job once and returns the exit status. default_config, when
// not null, is the configuration read without -c (as if given with -c);
// without it the program's directory holds quorvex.cfg.
int quorvex_main(int argc, char** argv, Platform& platform,
                 const char* default_config = nullptr);
