// driver.h: the program's one pass, from the command line to the last list.
#pragma once

#include "platform.h"

// The directory part of a program or file path: the text before its last
// separator, or that separator alone when it is the first character (the
// root). False when there is none. "D:\QUORVEX.EXE" gives "D:", which names
// drive D's current directory.
bool directory_of(const char* path, char* dir, size_t capacity);

// Runs the whole job once and returns the exit status. default_config, when
// not null, is the configuration read without -c (as if given with -c);
// without it the program's directory holds quorvex.cfg.
int quorvex_main(int argc, char** argv, Platform& platform,
                 const char* default_config = nullptr);
