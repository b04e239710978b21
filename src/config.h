// config.h: reading the configuration file.
#pragma once

#include "platform.h"
#include "quorvex.h"
#include "text_stream.h"

constexpr char CONFIG_FILE_NAME[] = "quorvex.cfg";

// Reads the configuration file file_name into config. Returns 0 when the
// whole file was read, 1 when it cannot be opened or read, 2 for a line that
// lacks a field or holds a value too long for it, 3 for an unknown tosser.
// Every problem is printed.
int read_config(Platform& platform, const char* file_name, Config& config);

// The same, on text that is already open; file_name is for messages only.
int read_config_stream(Platform& platform, TextReader& in_file,
                       const char* file_name, Config& config);
