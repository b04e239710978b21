// find.h: which uplink offers an area: a search of every configured uplink's list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform.h"
#include "quorvex.h"

// What the words of --find are matched against.
enum class FindField { TAG, DESCRIPTION };

// Whether tag fits pattern, where '*' stands for any run of bytes and '?'
// for one byte, the case of A to Z ignored.
bool tag_matches(std::string_view pattern, std::string_view tag);

// Whether text holds phrase, the case of A to Z ignored.
bool holds_phrase(std::string_view text, std::string_view phrase);

// A list line taken apart: the tag up to the first blank or tab, the
// description behind the blanks that follow it, without blanks at its end.
// False for a line with no tag.
bool split_list_line(std::string_view line, std::string_view& tag, std::string_view& description);

// The search: reads each uplink's list (list_paths[i], as resolved; empty
// for one that was refused and said) through its own handle, without a
// lock, and reports "TAG  ADDRESS  LIST  description" for every area that
// one of the words fits, sorted by tag (case of A to Z ignored), then by
// the uplinks' order. A list that is not there yet holds no areas. Returns
// 0 when something was found, 1 when nothing, 2 when a list could not be
// read (said).
int find_areas(Platform& platform, const Config& config, const std::vector<std::string>& list_paths,
               FindField field, const std::vector<std::string>& words);

// The descriptions of tags in the list at path, read through its own
// handle: descriptions[i] for tags[i], empty where the list gives none or
// does not hold the tag. False when the list cannot be read.
bool describe_areas(Platform& platform, const std::string& path,
                    const std::vector<std::string>& tags, std::vector<std::string>& descriptions);
