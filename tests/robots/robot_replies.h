// robot_replies.h: %LIST answers laid out as each robot's own code lays them out, for round trips.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "quorvex.h"

struct RobotArea {
  std::string tag;
  std::string description;
};

// What a converted list must hold for one area: the line, or for binkterm-php's
// rows that glue a long tag to its description, the glued text, which the
// row no longer divides.
struct ExpectedArea {
  std::string line;
  bool glued = false;
};

struct RobotReply {
  std::vector<std::string> bodies;  // the messages' bodies, one per part, in order
  std::vector<ExpectedArea> expected;
};

// Whether a converted list's line is the expected area. merged: the line
// came through the merge of the journal's replies, which writes an area
// without a description as its tag alone.
bool holds_area(const std::string& line, const ExpectedArea& expected, bool merged = false);

// Random areas that a robot of kind can send: distinct tags (ASCII letters
// compared without case) of 1 to 40 characters, descriptions of 0 to 28 words
// with quotes, commas, double blanks and 8-bit bytes.
std::vector<RobotArea> random_areas(TosserKind kind, std::mt19937& rng, size_t count);

// The reply of a robot of kind that lists areas, split where the robot would
// split it with a part size drawn from rng; false when the robot's layout
// cannot carry one of the areas at all (the caller draws again).
bool format_reply(TosserKind kind, const std::vector<RobotArea>& areas, std::mt19937& rng,
                  RobotReply& reply);

// A body's text as the harvest puts it into the journal: CR LF, without
// control lines.
std::string reply_text(const std::string& body);

// The list text that the harvest appends for the parts: each body behind a
// marker line naming kind, control lines dropped.
std::string harvested_text(TosserKind kind, const std::vector<std::string>& bodies);

// The areas as a readable dump, for a failure's message.
std::string describe_areas(const std::vector<RobotArea>& areas);
