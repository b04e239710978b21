// paths.cc: splitting, joining and normalising paths by the host's separators.
#include "paths.h"

#include <cstring>
#include <vector>

// Takes paths apart and rebuilds them as plain text, without asking the file system, and prepares
// strings for messages. file_name, directory_part and directory_of rest on this backward search,
// so they agree on where a name begins; make_temp_path scans for itself. The view from file_name
// lives only as long as the caller's text.
size_t last_separator(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i)
    if (is_path_separator(path[i - 1])) return i - 1;
  return std::string_view::npos;
}

std::string_view file_name(std::string_view path) {
  size_t slash = last_separator(path);
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string directory_part(std::string_view path) {
  size_t slash = last_separator(path);
  if (slash == std::string_view::npos) return ".";
  // In "D:\a" the separator is at 2, behind the colon, so three characters stay.
  bool keeps_separator = slash == 0 || path[slash - 1] == ':';
  return std::string(path.substr(0, keeps_separator ? slash + 1 : slash));
}

bool directory_of(const char* path, char* dir, size_t capacity) {
  size_t slash = last_separator(path);
  if (slash == std::string_view::npos) return false;
  size_t len = slash == 0 ? 1 : slash;
  // An equal length is refused too, as the closing null needs a byte; dir is then untouched.
  if (len >= capacity) return false;
  std::memcpy(dir, path, len);
  dir[len] = '\0';
  return true;
}

std::string as_directory(std::string_view dir) {
  std::string out(dir);
  // An empty name becomes the bare separator, the root, so the current directory must come in as
  // ".".
  if (out.empty() || !is_path_separator(out.back())) out += DIRECTORY_SEPARATOR;
  return out;
}

std::string normalise_path(std::string_view path) {
  bool absolute = !path.empty() && is_path_separator(path[0]);
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t end = i;
    while (end < path.size() && !is_path_separator(path[end])) ++end;
    std::string_view part = path.substr(i, end - i);
    i = end + 1;
    if (part.empty() || part == ".") continue;
    // A ".." that finds no name to cancel is kept in a relative path: "a/b/../../../c" gives
    // "../c".
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
      continue;
    }
    // Nothing lies above the root: "/../a" gives "/a".
    if (part == ".." && absolute) continue;
    parts.push_back(part);
  }
  std::string out = absolute ? std::string(1, DIRECTORY_SEPARATOR) : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += DIRECTORY_SEPARATOR;
    out += parts[k];
  }
  // Empty when a relative path cancels out, as "a/.." does; a trailing separator is not kept.
  return out;
}

bool make_temp_path(const char* list_path, char* temp_path) {
  size_t len = std::strlen(list_path);
  const char* name = list_path;
  for (const char* p = list_path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  // Searched from the name on, so a dot in a directory is ignored: "lists/fido.lst" keeps 10
  // characters and gives "lists/fido.$$$".
  const char* dot = std::strchr(name, '.');
  size_t keep = dot ? static_cast<size_t>(dot - list_path) : len;
  if (keep + 4 >= TEMP_PATH_CAPACITY) return false;
  std::memcpy(temp_path, list_path, keep);
  std::memcpy(temp_path + keep, ".$$$", 5);
  return true;
}

namespace {

// Control bytes as \xNN; in a path, also one separator for the host.
std::string shown(std::string_view text, bool path) {
  static const char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Unsigned, or bytes from 0x80 up could compare as negative and be escaped as control
    // characters.
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7F) {
      // One separator in the host's output: on a host that takes two, the
      // one it adds itself ("netmail\1.msg" beside "lists/fido.lst").
      out += path && is_path_separator(ch) ? DIRECTORY_SEPARATOR : ch;
      continue;
    }
    out += "\\x";
    // The high half comes first: 0x1b gives "1", then "b".
    out += HEX[c >> 4];
    out += HEX[c & 15];
  }
  return out;
}

}  // namespace

std::string shown_path(std::string_view path) { return shown(path, true); }

std::string shown_text(std::string_view text) { return shown(text, false); }
