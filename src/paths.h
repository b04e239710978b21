// paths.h: the one place where a path is taken apart or put together.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform.h"
#include "quorvex.h"

// The parts of a path are split at the host's separators (is_path_separator,
// in the platform layer). A separator behind "X:" ends a drive's name: "D:\"
// is drive D's root, "D:" alone its current directory.

// Where the last separator of path stands, or npos when it has none.
size_t last_separator(std::string_view path);

// What follows the last separator: the file's own name; all of path when it
// has no separator.
std::string_view file_name(std::string_view path);

// The directory that holds the file at path, as it can be asked about or
// entered: the text before the last separator; the root keeps its separator,
// and so does a drive's root; "." when path has no separator.
std::string directory_part(std::string_view path);

// The directory part of a program's path, as written: the text before its
// last separator, or that separator alone when it is the first character
// (the root). False when there is none. "D:\QUORVEX.EXE" gives "D:", which
// names drive D's current directory.
bool directory_of(const char* path, char* dir, size_t capacity);

// A directory's name that a file name can be appended to: ending in a
// separator (the host's own is added where it ends in none).
std::string as_directory(std::string_view dir);

// The path with "." components, doubled separators and "name/.." pairs
// taken out, its parts joined by the host's own separator.
std::string normalise_path(std::string_view path);

// The list file's temporary name: the extension of its file name, from the
// first '.' on, replaced by ".$$$", or ".$$$" appended when it has none.
// The name begins behind the last '/' or '\' on every host: either way the
// temporary file stays in the list's directory. temp_path holds
// TEMP_PATH_CAPACITY bytes, so a list path that fits its own field always
// has room; false when list_path is longer than that.
constexpr size_t TEMP_PATH_CAPACITY = PATH_CAPACITY + 4;
bool make_temp_path(const char* list_path, char* temp_path);

// A path as messages and the log show it: every control character (a line
// end, a tab, an escape) written as \xNN, so that a file name can never
// forge a line of the report or move the terminal; and every separator as
// the host's own, so that one output never mixes two (Windows: \).
std::string shown_path(std::string_view path);

// A text from a file (a tag, a description) as messages show it: every
// control character written as \xNN, as in shown_path, and nothing else
// changed.
std::string shown_text(std::string_view text);
