// directory_source.h: the netmail directory's *.msg files as a message source.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "message_source.h"
#include "platform.h"

// Whether a directory entry is a stored message, and the order in which the
// messages are taken: by the number their names begin with, then by name.
bool is_message_name(const char* name);
bool message_name_less(const char* a, const char* b);

// The stored messages of a directory, in the order in which they are taken,
// their names end to end in one arena.
struct MessageList {
  std::string names;
  std::vector<uint32_t> offsets;
  size_t size() const { return offsets.size(); }
  const char* name(size_t i) const { return names.c_str() + offsets[i]; }
};
// False when the directory cannot be read.
bool list_messages(Platform& platform, const char* dir, MessageList& messages);

std::unique_ptr<MessageSource> make_directory_source(Platform& platform);

// Whether the netmail directory is there; said on standard output when not
// (a fresh node, a mount not yet mounted, a directory the tosser makes anew).
bool netmail_directory_present(Platform& platform, const char* dir);
