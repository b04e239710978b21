// config.h: reading the configuration file.
#pragma once

#include <string>
#include <string_view>

#include "platform.h"
#include "quorvex.h"
#include "text_stream.h"

constexpr char CONFIG_FILE_NAME[] = "quorvex.cfg";
constexpr char LOCK_FILE_NAME[] = "quorvex.lck";

// The run's lock file: always in the netmail directory, whether that exists
// or not, so that every run of the node meets every other at one file. A
// run whose netmail directory is missing takes no lock and harvests nothing.
std::string lock_file_path(const Config& config);

// Reads the configuration file at path into config; file_name is the name
// that messages give it, as the user typed it. Returns 0 when the whole file
// was read and holds an address=, a sysop= and a node= line, 1 when it cannot
// be opened or read, 2 for a line that lacks a field, holds a value too long
// for it or names a list file that may not be used, 3 for an unknown tosser,
// 4 when one of the three lines is missing, 5 when it holds a password and
// users other than its owner and group may read it. Every problem is
// printed; a file that cannot be opened is named as tried_name where it is
// given (the path that was tried, directory and all), with the reason.
int read_config(Platform& platform, const char* path, const char* file_name, Config& config,
                const char* tried_name = nullptr);

// A configuration line as every message shows it: no password in it, however
// the line is written and whatever its key.
std::string hide_passwords(std::string_view line);
// Every value that follows the word password with a separator becomes "*",
// whatever the line: a quoted one up to its closing quote, another up to the
// next white space. The line's own blanks and words stand as they are.
std::string hide_password_values(std::string_view line);

// Whether an uplink has a robot password.
bool holds_passwords(const Config& config);

// Reads the lines of text that is already open; file_name is for messages.
// config_file is the file's identity, where it is a file, so that no list
// can be the configuration itself; without it, file_name is taken for it.
int read_config_stream(Platform& platform, TextReader& in_file, const char* file_name,
                       Config& config, const FileInfo* config_file = nullptr);

// The lines that a configuration cannot do without: "No KEY line in FILE!"
// for each one missing, and 4; 0 when all are there.
int check_required_lines(Platform& platform, const char* file_name, const Config& config);
