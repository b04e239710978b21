// driver.h: the program's one pass, from the command line to the last list.
#pragma once

#include "platform.h"

// The directory part of a program or file path: the text before its last
// '/', or "/" when that is the first character. False when there is none.
bool directory_of(const char* path, char* dir, size_t capacity);

// Runs the whole job once and returns the exit status.
int quorvex_main(int argc, char** argv, Platform& platform);
