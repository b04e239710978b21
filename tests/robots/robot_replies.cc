// robot_replies.cc: %LIST answers laid out as each robot's own code lays them out, for round trips.
#include "robot_replies.h"

#include <algorithm>
#include <cctype>

#include "convert.h"
#include "reply_text.h"
#include "robots/robots.h"
#include "text_stream.h"

namespace {

// Both ends count, and low must not be above high, so a caller that passes size() - 1 needs a set
// that is not empty. The standard leaves the distribution's algorithm open: one seed can give
// other values with another library.
size_t pick(std::mt19937& rng, size_t low, size_t high) {
  return std::uniform_int_distribution<size_t>(low, high)(rng);
}
// Draws from 0 to 99, so 0 percent is never true and 100 always is. Each call takes from the
// shared generator: adding or moving one changes the random choices behind it for the same seed.
bool chance(std::mt19937& rng, int percent) { return pick(rng, 0, 99) < static_cast<size_t>(percent); }

// Never cuts: a text that fills the width comes back with no blank behind it. A layout that needs
// a gap there has to add its own, while binkterm_reply relies on the two columns running together.
std::string pad(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}
std::string blanks(size_t n) { return std::string(n, ' '); }

// Only blanks are taken off, not tabs or line ends. A text of nothing but blanks gives an empty
// string.
std::string trim(const std::string& text) {
  size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  size_t end = text.find_last_not_of(' ');
  return text.substr(start, end + 1 - start);
}

// tolower is defined only for unsigned char values and EOF, so the cast keeps a byte over 0x7F
// from reaching it as a negative number.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Robots that keep a tag's case as the hub wrote it; the others' rules read
// capitals only (FastEcho and SqaFix by their layouts' tag characters, MBSE
// and FMail as their area files hold them), or the robot never has another:
// binkterm-php upper-cases every tag it stores, on every road an area comes
// in by, so its glued rows divide where the capitals end.
bool keeps_lower_case(TosserKind kind) {
  return kind != TOSSER_FASTECHO && kind != TOSSER_SQAFIX && kind != TOSSER_MBSE &&
         kind != TOSSER_FMAIL && kind != TOSSER_BINKTERM;
}

// The generator builds a tag character by character. For a robot that reads capitals only, neither
// the letters nor the all_lower step can bring in a small letter.
std::string random_tag(TosserKind kind, std::mt19937& rng) {
  static const std::string UPPER = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static const std::string DIGITS = "0123456789";
  static const std::string MARKS = "._-!'&$";
  std::string letters = UPPER + (keeps_lower_case(kind) ? lower(UPPER) : "");
  // 15% of the tags have 21 to 40 characters, enough to overrun the tag columns of most layouts. A
  // tenth of the others, 8.5% of all, have 1 to 3. No tag is over 40, which several layouts'
  // widths count on.
  size_t len = chance(rng, 15) ? pick(rng, 21, 40) : chance(rng, 10) ? pick(rng, 1, 3) : pick(rng, 4, 20);
  bool digits_only = chance(rng, 3);
  bool all_lower = keeps_lower_case(kind) && chance(rng, 15);
  std::string tag;
  for (size_t i = 0; i < len; ++i) {
    // The order of the tests sets the shares: behind the first character 20% are marks, 15% of the
    // remaining 80% (12%) digits, and 68% letters. A mark is never first, and a digits-only tag
    // has none at all.
    const std::string* set = &letters;
    if (digits_only)
      set = &DIGITS;
    else if (i > 0 && chance(rng, 20))
      set = &MARKS;
    else if (chance(rng, 15))
      set = &DIGITS;
    char c = (*set)[pick(rng, 0, set->size() - 1)];
    if (all_lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    tag += c;
  }
  // A tag that ends in a dot, as some hubs name their groups' areas.
  if (!digits_only && tag.size() > 1 && chance(rng, 4)) tag.back() = '.';
  return tag;
}

// A word holds no blank, CR or LF, so it can neither split a row nor add a gap. It may begin or
// end with a quote or hold bytes from 0x80 up, which tries the layouts that quote their
// descriptions.
std::string random_word(std::mt19937& rng) {
  static const std::string CHARS =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789,.:;!?'()-/&\"";
  size_t len = chance(rng, 4) ? pick(rng, 9, 30) : pick(rng, 1, 8);
  std::string word;
  for (size_t i = 0; i < len; ++i) {
    if (chance(rng, 4))
      word += static_cast<char>(pick(rng, 0x80, 0xFF));
    else
      word += CHARS[pick(rng, 0, CHARS.size() - 1)];
  }
  if (chance(rng, 8)) word = "\"" + word + "\"";
  else if (chance(rng, 5)) word += ",";
  return word;
}

// The text neither begins nor ends with a blank, though two may stand between words. Trimming it
// therefore matters only after a layout has cut it to a width, where the cut can fall behind a
// blank.
std::string random_description(std::mt19937& rng) {
  if (chance(rng, 12)) return {};
  size_t words = chance(rng, 50) ? pick(rng, 1, 5) : pick(rng, 1, 28);
  std::string text;
  for (size_t i = 0; i < words; ++i) {
    if (i) text += chance(rng, 8) ? "  " : " ";
    text += random_word(rng);
  }
  return text;
}

// --- Wrapping ---------------------------------------------------------------

// The pieces' text joined by one blank: what a list line holds of a wrapped
// description.
std::string joined(const std::vector<std::string>& pieces) {
  std::string text;
  for (const std::string& piece : pieces) {
    // Each piece is trimmed before it is added and an empty one is skipped, so a line break gives
    // exactly one blank. Runs of blanks inside a piece stay: "a  b" and "c" give "a  b c".
    std::string t = trim(piece);
    if (t.empty()) continue;
    if (!text.empty()) text += ' ';
    text += t;
  }
  return text;
}

// Word-wraps text: the first line has first_room characters, each later one
// room; the blanks inside a line stay as the text has them.
std::vector<std::string> wrap(const std::string& text, size_t first_room, size_t room,
                              size_t last_extra = 0) {
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0, limit = first_room;
  while (i < text.size()) {
    // Each round takes one run of blanks and the word behind it. They are kept apart because the
    // blanks are written only if the word stays on the same line.
    size_t gap_start = i;
    while (i < text.size() && text[i] == ' ') ++i;
    size_t word_start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    std::string gap = text.substr(gap_start, word_start - gap_start);
    std::string word = text.substr(word_start, i - word_start);
    // last_extra keeps room behind the last word for what the caller adds there, such as a closing
    // quote. Without it that quote could stand one column past the limit.
    size_t extra = i == text.size() ? last_extra : 0;
    // With a limit of 6, "aa  bbb" needs 2 + 2 + 3 = 7 characters, so it becomes "aa" and "bbb"
    // and the two blanks are lost. The test for an empty line lets a word longer than the limit
    // stand whole on a line of its own.
    if (!line.empty() && line.size() + gap.size() + word.size() + extra > limit) {
      lines.push_back(line);
      line = word;
      limit = room;
    } else {
      line += (line.empty() ? "" : gap) + word;
    }
  }
  // An empty text still gives one empty line, so the callers can use pieces[0] without a check.
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

// Without a description there is no blank behind the tag. sqafix_reply does not use this function,
// because its lines keep that blank.
std::string line_of(const std::string& tag, const std::string& description) {
  return description.empty() ? tag : tag + " " + description;
}

// Tags that differ only in case compare equal. random_areas lets no two such tags into a list, so
// std::sort has just one order to give for its areas.
bool case_less(const RobotArea& a, const RobotArea& b) { return lower(a.tag) < lower(b.tag); }

// Cuts lines into parts of at most limit bytes at the last line end.
std::vector<std::string> cut_at_size(const std::string& text, size_t limit) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (text.size() - start > limit) {
    // The search starts at the last byte that still fits, so a CR there belongs to this part. With
    // a limit of 5, "ab\rcd\ref" is cut into "ab\r" and "cd\ref".
    size_t end = text.rfind('\r', start + limit - 1);
    // A line longer than the limit has no CR within this part; rfind then finds none or one of an
    // earlier part. Cutting at exactly limit bytes keeps start moving forward, so the loop ends.
    if (end == std::string::npos || end < start) end = start + limit - 1;
    parts.push_back(text.substr(start, end + 1 - start));
    start = end + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

// --- The robots ---------------------------------------------------------------

// husky hpt, fidoconf's formatAreaList with a line width of 78 and four flag
// columns (two in hpt 1.4), cut by MsgSize at the last CR before the limit.
bool hpt_reply(std::vector<RobotArea> areas, std::mt19937& rng, RobotReply& reply) {
  std::sort(areas.begin(), areas.end(), case_less);
  bool old_flags = chance(rng, 20);  // hpt 1.4: active and read-only columns
  const size_t maxlen = 78;
  std::string text = "Available areas for 2:5020/9999.1\r\r";
  size_t linked = 0;
  for (const RobotArea& a : areas) {
    std::string flags;
    bool active = chance(rng, 50);
    linked += active;
    if (old_flags) {
      flags += active ? '*' : ' ';
      flags += chance(rng, 20) ? 'R' : ' ';
    } else {
      flags += active ? '*' : ' ';
      flags += chance(rng, 30) ? 'S' : ' ';
      flags += chance(rng, 20) ? 'R' : chance(rng, 10) ? 'W' : ' ';
      flags += chance(rng, 10) ? 'M' : ' ';
    }
    // clen is the tag and 2 more, whatever the number of flag columns. can_carry reckons with the
    // same figure; if only one of them changes, random_areas lets through areas that this layout
    // refuses.
    size_t clen = 2 + a.tag.size();
    text += flags + ' ' + a.tag;
    if (a.description.empty()) {
      text += '\r';
      reply.expected.push_back({a.tag});
      continue;
    }
    std::string desc = a.description;
    // A description that already stands in quotes gets no second pair, and its own pair is then
    // lost from the expected line. The size test keeps a lone quote from counting as both ends.
    if (!(desc.size() >= 2 && desc.front() == '"' && desc.back() == '"')) desc = '"' + desc + '"';
    size_t wlen = desc.size();
    std::string carried;
    // This limit leaves at least one dot in the leader. A tag of 10 with a quoted description of
    // 20 has clen 12 and 78 - (12 + 4 + 20) = 42 dots.
    if (clen + 5 + wlen <= maxlen) {
      text += ' ' + std::string(maxlen - (clen + 4 + wlen), '.') + ' ' + desc;
      carried = desc.substr(1, desc.size() - 2);
    } else {
      size_t blank = desc.find(' ');
      // If the whole does not fit, the first word with its opening quote may still stand behind
      // the leader, again with at least one dot. Otherwise the whole description goes to the next
      // line.
      if (blank != std::string::npos && blank + clen + 5 <= maxlen) {
        std::string first = desc.substr(0, blank);
        std::string rest = desc.substr(blank + 1);
        text += ' ' + std::string(maxlen - (clen + 4 + first.size()), '.') + ' ' + first + '\r';
        if (rest.size() <= maxlen) {
          text += blanks(maxlen - rest.size()) + rest;
          // The expected text drops the opening quote from the first word and the closing one from
          // the rest. One blank joins them, however wide the padding between them is.
          carried = first.substr(1) + " " + trim(rest.substr(0, rest.size() - 1));
        } else {
          // The pad count goes negative: the remainder overwrites the end
          // of the tag line, from its first word back into the dots.
          size_t back = rest.size() - maxlen;
          size_t dots = maxlen - (clen + 4 + first.size());
          // The largest back let through is first.size() + dots, which leaves the blank behind the
          // tag and at least one dot. can_carry holds the same bound.
          if (back > first.size() + 1 + dots - 1) return false;  // into the tag
          // A rest of 83 characters has back 5: the CR and the 4 characters in front of it go, and
          // the rest follows directly. The tag and its description then share one line.
          text.resize(text.size() - back);
          text += rest;
          // This line's own CR has been overwritten, so the last CR in front of the rest is the
          // one that ends the line before.
          size_t line_start = text.rfind('\r', text.size() - rest.size() - 1) + 1;
          std::string line = text.substr(line_start);
          // The expected text is read back from the finished line, since part of the first word
          // may be gone. Dots that the rest brings directly behind the leader are skipped with it.
          size_t p = flags.size() + 1 + a.tag.size() + 1;  // the dots
          while (p < line.size() && line[p] == '.') ++p;
          std::string behind = trim(line.substr(p));
          behind.pop_back();  // the closing quote
          // The opening quote is still there only if the overwriting did not reach back to it.
          if (!behind.empty() && behind.front() == '"') behind.erase(0, 1);
          carried = trim(behind);
        }
      } else {
        // With no first word to leave behind, a description over 78 has no room on its line. The
        // reply is given up, and its expected lines so far are of no use.
        if (wlen > maxlen) return false;  // overwrites the tag itself
        text += '\r' + blanks(maxlen - wlen) + desc;
        carried = desc.substr(1, desc.size() - 2);
      }
    }
    text += '\r';
    reply.expected.push_back({line_of(a.tag, trim(carried))});
  }
  text += "\r'*' = area is active\r";
  if (!old_flags)
    text += "'R' = area is readonly for you\r'W' = area is writeonly for you\r"
            "'M' = area is mandatory for you\r'S' = area is rescanable\r";
  else
    text += "'R' = area is readonly for you\r";
  text += "\r " + std::to_string(areas.size()) + " area(s) available, " + std::to_string(linked) +
          (old_flags ? " area(s) active\r" : " area(s) linked\r");
  if (old_flags) text += " for link: 2:5020/9999.1\r";  // hpt 1.4's own line
  text += "\rFollowing is the original message text\r" + std::string(38, '-') + "\r%LIST\r";
  // These lines look like areas but belong to the quoted request, so none of them goes into
  // expected. The tear line among them tests that it does not end the quote.
  if (chance(rng, 30))
    text += "--- GoldED+/LNX 1.1.5\r*    QUOTED.TAG ..... \"not an area\"\rQUOTED.BARE\r";
  text += std::string(38, '-') + "\r\r";
  std::vector<std::string> parts{text};
  // A cut can fall between a tag's line and the rest of its description, or inside the quoted
  // request. Each part gets its own tear and origin lines, so a reader has to join what they
  // interrupt.
  if (chance(rng, 60)) parts = cut_at_size(text, pick(rng, 300, 4096));
  for (std::string& part : parts)
    reply.bodies.push_back(part + "--- hpt/lnx 1.9 2024-03-02 areafix\r * Origin: Areafix robot "
                                  "(2:5020/9999)\r");
  return true;
}

// SBBSecho's netmail_arealist: the tag padded to the reply's longest, one
// blank, the echolist's description (at most 127), CR LF; parts of at most
// 8064 bytes, all but the last closed by the continuation line.
bool sbbsecho_reply(std::vector<RobotArea> areas, std::mt19937& rng, RobotReply& reply) {
  std::sort(areas.begin(), areas.end(), case_less);
  size_t width = 0;
  for (const RobotArea& a : areas) width = std::max(width, a.tag.size());
  std::string text;
  for (const RobotArea& a : areas) {
    // The cut can leave a blank at the end, which the row keeps and the expected line does not.
    std::string desc = a.description.substr(0, 127);
    text += pad(a.tag, width) + " " + desc + "\r\n";
    reply.expected.push_back({line_of(a.tag, trim(desc))});
  }
  // An empty list is answered by a line that must not be read as an area, so expected stays empty.
  if (areas.empty()) text = "None.\r\n";
  size_t limit = chance(rng, 50) ? 8064 : pick(rng, 200, 2000);
  std::vector<std::string> parts;
  size_t start = 0;
  while (text.size() - start > limit) {
    // A row is at most 40 + 1 + 127 + 2 = 170 bytes with the tags of random_tag. The smallest
    // limit, 200, therefore holds a line end in every part, and rfind needs no check for failure.
    size_t end = text.rfind('\n', start + limit - 1);
    parts.push_back(text.substr(start, end + 1 - start) + "Continued in next message...\r\n");
    start = end + 1;
  }
  parts.push_back(text.substr(start));
  for (std::string& part : parts) reply.bodies.push_back(part + "--- SBBSecho 3.37-Linux\r\n");
  return true;
}

// CrashMail II's rawSendList: groups, "%lc%-28.28s  %-33.33s  %8.8s", a tag
// over 28 on a line of its own; AREAFIXMAXLINES lines a part.
bool crashmail_reply(std::vector<RobotArea> areas, std::mt19937& rng, RobotReply& reply) {
  std::vector<std::string> lines = {"This is a list of all available areas at 2:200/100.0:", ""};
  std::stable_sort(areas.begin(), areas.end(), case_less);
  size_t groups = pick(rng, 1, 3), connected = 0;
  for (size_t g = 0; g < groups; ++g) {
    if (g) lines.push_back("");
    lines.push_back(g == groups - 1 ? " Group: <No group>" : " Group: FidoNet " + std::to_string(g));
    lines.push_back("");
    lines.push_back(" Tagname                       Description                         KB/week");
    lines.push_back(" ----------------------------  ---------------------------------   -------");
    // The sorted areas are dealt out in turn: with 7 areas and 3 groups the first group gets areas
    // 0, 3 and 6. Each group stays sorted, but the reply as a whole does not.
    for (size_t i = g; i < areas.size(); i += groups) {
      const RobotArea& a = areas[i];
      char marker = chance(rng, 40) ? '*' : chance(rng, 10) ? '%' : ' ';
      // Only '*' counts as connected, as in the closing total; a '%' row is left out of it.
      connected += marker == '*';
      std::string kb = chance(rng, 50) ? "?" : std::to_string(pick(rng, 0, 99999));
      std::string desc = pad(a.description.substr(0, 33), 33);
      // A long tag gets a line of its own, and 31 blanks stand in for the marker, the 28 columns
      // and the gap. The description thus starts in column 32 in both forms. The figure is at most
      // 5 digits, so 8 - kb.size() cannot go below zero.
      if (a.tag.size() > 28) {
        lines.push_back(std::string(1, marker) + pad(a.tag, 70));
        lines.push_back(blanks(31) + desc + "  " + blanks(8 - kb.size()) + kb);
      } else {
        lines.push_back(std::string(1, marker) + pad(a.tag, 28) + "  " + desc + "  " +
                        blanks(8 - kb.size()) + kb);
      }
    }
  }
  // The same walk through the groups as above, so that the expected lines come in the order of the
  // rows and not in plain tag order.
  for (size_t g = 0; g < groups; ++g)
    for (size_t i = g; i < areas.size(); i += groups)
      reply.expected.push_back({line_of(areas[i].tag, trim(areas[i].description.substr(0, 33)))});
  lines.push_back("");
  lines.push_back("Totally " + std::to_string(areas.size()) + " areas, you are connected to " +
                  std::to_string(connected) + " of them.");
  lines.push_back("A '*' means that you are connected to the area.");
  lines.push_back("A '%' means that you are the feed for the area.");
  // Zero means one undivided message.
  size_t max_lines = chance(rng, 40) ? 0 : pick(rng, 4, 60);
  std::string part;
  size_t count = 0;
  for (const std::string& line : lines) {
    // The count takes in headings and empty lines but not the continuation notes. A break can
    // therefore part a long tag from the line with its description.
    if (max_lines && count == max_lines) {
      reply.bodies.push_back(part + "\r(Continued in next message)\r");
      part = "(Continued from previous message)\r\r";
      count = 0;
    }
    part += line + "\r";
    ++count;
  }
  reply.bodies.push_back(part);
  return true;
}

// MBSE's areamgr.group and areamgr.list templates (English), areas in the
// order of the area file by group; a new message after a group once past
// new_split, forced within a group at new_force; the tear line only in the last.
bool mbse_reply(std::vector<RobotArea> areas, std::mt19937& rng, RobotReply& reply) {
  size_t groups = pick(rng, 1, 3);
  std::string head =
      "Dear John Doe:\r\rThe following is a list of available mail groups:\r\r"
      "Group                Description\r" +
      std::string(20, '-') + " " + std::string(50, '-') + "\r";
  for (size_t g = 0; g < groups; ++g)
    head += pad("FIDO" + std::to_string(g), 20) + " FidoNet group " + std::to_string(g) + "\r";
  head += std::string(20, '-') + " " + std::string(50, '-') + "\rTotal: " + std::to_string(groups) +
          " group(s)\r\r The following is a list of all message areas\r\r\r";
  // The forced limit is a ninth above the split size: 27648 bytes give 30720. A group can thus run
  // on a little past split before a row has to open a new message.
  size_t split = pick(rng, 400, 27 * 1024), force = split * 30 / 27;
  std::string part = head;
  std::string carried_footer;  // a group's footer lands in the next message
  // Each entry is four characters wide, which keeps the tag in column 6. The pick from 0 to 6 has
  // to follow the number of entries.
  static const char* const CON[] = {"SR  ", "S   ", " R  ", "SR P", "    ", "SR C", "S  P"};
  for (size_t g = 0; g < groups; ++g) {
    part += carried_footer;
    carried_footer.clear();
    part += "Group FIDO" + std::to_string(g) + " - FidoNet group " + std::to_string(g) +
            " (2:280/2802@fidonet)\rCon  Message area              Description\r"
            "---- ------------------------- ---------------------------------------------\r";
    size_t in_group = 0;
    for (size_t i = g; i < areas.size(); i += groups) {
      const RobotArea& a = areas[i];
      // The separate blanks keep a tag of 25 or more apart from its description, since pad adds
      // nothing there. Neither field is cut, so the expected line has the full description.
      std::string row = std::string(CON[pick(rng, 0, 6)]) + " " + pad(a.tag, 25) + " " +
                        pad(a.description, 45);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      // The test comes before the row is added, so the row goes whole into the next message. That
      // message begins with it, without the group's heading.
      if (part.size() + row.size() + 1 > force) {
        reply.bodies.push_back(part);
        part.clear();
      }
      part += row + "\r";
      reply.expected.push_back({line_of(a.tag, trim(a.description))});
      ++in_group;
    }
    std::string footer = in_group ? std::string(77, '-') + "\r" : "";
    footer += std::to_string(in_group) + (in_group == 1 ? " Available area.\r\r" : " Available areas.\r\r");
    // Only a group with another behind it can be split off here; the last one keeps its footer and
    // the totals in its own message.
    if (part.size() > split && g + 1 < groups) {
      reply.bodies.push_back(part);
      part.clear();
      // The footer of the closed group, with its notice of continuation, comes ahead of the next
      // group's heading and so has to be read past there.
      carried_footer = footer + "(To be continued in next message...)\r\r";
    } else {
      part += footer;
    }
  }
  part += std::to_string(areas.size()) +
          " Total Available areas.\r\rCon means:\r R  - You receive mail from my system\r"
          " S  - You may send mail to my system\r P  - The message area is temporary paused\r"
          " C  - You are cutoff from this area\r\r You are welcome: Andrew Leary\r\r"
          "... Ask me no questions, I'll tell you no lies.\r--- MBSE BBS v1.0.8 (Linux-x86_64)\r";
  reply.bodies.push_back(part);
  return true;
}

// FMail's AreaMgr: "%c %-24s  %s", a tag of 25 or more with its description
// in the next line indented 28; 128 lines a message, the group's heading
// repeated in the next.
bool fmail_reply(std::vector<RobotArea> areas, std::mt19937& rng, RobotReply& reply) {
  std::sort(areas.begin(), areas.end(), case_less);
  size_t max_lines = chance(rng, 40) ? 128 : pick(rng, 6, 40);
  std::string part = "Available areas for 2:280/5555:\r";
  // The count starts with the opening line; the group's heading with the empty lines around it
  // adds 3, which gives 4.
  size_t lines = 1, connected = 0;
  std::string group = "FidoNet International Echoes";
  part += "\r" + group + "\r\r";
  lines += 3;
  for (const RobotArea& a : areas) {
    std::string desc = a.description.substr(0, 50);
    char marker = " *+-"[pick(rng, 0, 3)];
    // Both signs stand for a connected area, as the legend at the end says.
    connected += marker == '*' || marker == '+';
    std::string entry;
    size_t entry_lines = 1;
    // A long tag without a visible description stays on one line, since a second line would hold
    // only blanks.
    if (a.tag.size() >= 25 && !trim(desc).empty()) {
      entry = std::string(1, marker) + " " + a.tag + "\r" + blanks(28) + desc + "\r";
      entry_lines = 2;
    } else {
      entry = std::string(1, marker) + " " + pad(a.tag, 24) + "  " + desc;
      while (entry.back() == ' ') entry.pop_back();
      entry += "\r";
    }
    // An entry of two lines is counted as a whole, so a break never parts a tag from its
    // description. The smallest max_lines, 6, just holds a heading of 4 and such an entry.
    if (lines + entry_lines > max_lines) {
      reply.bodies.push_back(part + "\r*** Listing is continued in the next message ***\r");
      part = "*** Following list is a continuation of the previous message ***\r\r" + group + "\r\r";
      // The continuation line, the group's heading and an empty line behind each are already in
      // the new part.
      lines = 4;
    }
    part += entry;
    lines += entry_lines;
    reply.expected.push_back({line_of(a.tag, trim(desc))});
  }
  part += "\r* indicates that you are connected to this area.\r+ indicates that you are "
          "connected to this area, but you can not disconnect.\rYou are connected to " +
          std::to_string(connected) + " of " + std::to_string(areas.size()) +
          " available areas.\r";
  reply.bodies.push_back(part);
  return true;
}

// Mystic's AreaFix, as its replies show it: a block per command, the areas
// two blanks in, descriptions from column 44 cut to 36.
bool mystic_reply(std::vector<RobotArea> areas, std::mt19937& rng, RobotReply& reply) {
  // The areas are not sorted here, so the expected lines keep the order in which the caller gave
  // them.
  std::string text = "Your AREAFIX request has been processed\r\r";
  if (chance(rng, 30)) text += "Command: +SYS_GEN [R=100]\r Result: Echo will now be exported\r\r";
  text += "Command: %LIST\r Result: List of all areas:\r";
  for (const RobotArea& a : areas) {
    std::string desc = a.description.substr(0, 36);
    // Two blanks and 41 columns put the description in column 44. A tag of random_tag has at most
    // 40 characters, so at least one blank parts the two.
    text += "  " + pad(a.tag, 41) + desc + "\r";
    reply.expected.push_back({line_of(a.tag, trim(desc))});
  }
  if (chance(rng, 30))
    text += "\rCommand: %HELP\r Result: Help included at end of message\r\r"
            " What is AreaFix?\r %LIST     Lists all areas\r";
  reply.bodies.push_back(text);
  return true;
}

// BBBS, as its reply shows it: the tag padded to column 32, the feed, the
// quoted description word-wrapped at 76 with the rest indented 32; the file
// areas behind the echo areas.
bool bbbs_reply(std::vector<RobotArea> areas, std::mt19937& rng, RobotReply& reply) {
  std::sort(areas.begin(), areas.end(), case_less);
  std::string text =
      " List of all echo areas available for node 1:153/150.0.\r + = Area already connected\r\r";
  for (const RobotArea& a : areas) {
    std::string front = std::string(1, chance(rng, 50) ? '+' : ' ') + pad(a.tag, 31) + "(1:153/757) ";
    // A tag of 31 fills its column and would run into the feed's bracket, so the front is built
    // again with a blank of its own.
    if (a.tag.size() >= 31) front = front.substr(0, 1) + a.tag + " (1:153/757) ";
    // A short tag gives a front of 1 + 31 + 12 = 44 characters, and with the opening quote 31 are
    // left for the text. The test for 75 keeps the subtraction from going below zero and wrapping
    // round.
    size_t first_room = front.size() >= 75 ? 1 : 76 - front.size() - 1;
    // The 1 at the end keeps a column for the closing quote. Later lines have 44 characters of
    // text behind their 32 blanks.
    std::vector<std::string> pieces = wrap(a.description, first_room, 76 - 32, 1);
    text += front + "\"" + pieces[0];
    for (size_t i = 1; i < pieces.size(); ++i) text += "\r" + blanks(32) + pieces[i];
    text += "\"\r";
    reply.expected.push_back({line_of(a.tag, joined(pieces))});
  }
  // The file area has the look of an echo area but is not in expected: reading has to stop, or
  // tell the lists apart, at the second heading.
  if (chance(rng, 40))
    text += " List of all file areas available for node 1:153/150.0.\r + = Area already connected\r\r"
            "+ECHOLIST                       (1:153/757, 12kB) \"Files of the echo list\"\r";
  text += "\r\r--- BBBS/Li6 v4.10 Toy-7\r";
  reply.bodies.push_back(text);
  return true;
}

// jNode's AreaFix: "* " or two blanks, the tag, " - " and the description.
bool jnode_reply(std::vector<RobotArea> areas, std::mt19937& rng, RobotReply& reply) {
  std::sort(areas.begin(), areas.end(), case_less);
  std::string text = "Legend: * - subscribed\r\r========== List of echoareas ==========\r";
  for (const RobotArea& a : areas) {
    // Without a description the dash is left out too, so the row ends with the tag.
    text += (chance(rng, 50) ? "* " : "  ") + a.tag +
            (a.description.empty() ? "" : " - " + a.description) + "\r";
    reply.expected.push_back({line_of(a.tag, trim(a.description))});
  }
  text += "========== List of echoareas ==========\r\r\r========== Original message ==========\r"
          "From: John Doe (2:5020/9999.1)\rTo: AreaFix (2:5020/9999)\rDate: Thu, 24 Dec 2026\r"
          "Subject: secretpw\r%LIST\r========== Original message ==========\r\r--- jNode ver. 1.5\r";
  reply.bodies.push_back(text);
  return true;
}

// binkterm-php's HubAreafixProcessor: each command echoed, "%-20s%s" rows,
// never wrapped; a short tag without a description keeps its padding.
bool binkterm_reply(std::vector<RobotArea> areas, std::mt19937& rng, RobotReply& reply) {
  std::string text;
  if (chance(rng, 30)) text += "> +FIDOTEST\r\rFIDOTEST: added\r\r";
  text += "> %LIST\r\r";
  for (const RobotArea& a : areas) {
    text += pad(a.tag, 20) + a.description + "\r";
    if (a.tag.size() >= 20 && !a.description.empty())
      reply.expected.push_back({a.tag + a.description, true});
    else
      reply.expected.push_back({line_of(a.tag, trim(a.description))});
  }
  if (areas.empty()) text += "No areas available.\r";
  text += "\r--- BinktermPHP v1.10.3\r";
  reply.bodies.push_back(text);
  return true;
}

// FastEcho's robot: the marker, the tag, a dot leader, the description with
// lines carried on 40 blanks in; "[continued]" between the parts.
bool fastecho_reply(std::vector<RobotArea> areas, std::mt19937& rng, RobotReply& reply) {
  std::sort(areas.begin(), areas.end(), case_less);
  std::string head = "Available areas for John Doe (2:5020/1042)\r";
  std::string part = head + "\r'*' - area active \r\r";
  // One more than the number of areas is never reached, so half of the replies stay in one
  // message.
  size_t per_part = chance(rng, 50) ? areas.size() + 1 : pick(rng, 3, 30), in_part = 0;
  for (const RobotArea& a : areas) {
    // A leading dot would merge with the leader: no robot sends one.
    if (!a.description.empty() && a.description[0] == '.') return false;
    if (in_part == per_part) {
      reply.bodies.push_back(part + "[continued]\r--- FastEcho 1.46\r");
      part = head + "[continued]\r";
      in_part = 0;
    }
    std::string front = (chance(rng, 50) ? "* " : "  ") + a.tag;
    if (a.description.empty()) {
      part += front + "\r";
      reply.expected.push_back({a.tag});
    } else {
      // Tag and leader make 24 characters together, so a tag of 10 gets 14 dots and the
      // description starts in column 29. From 22 characters on the leader stays at two dots and
      // the description moves right.
      front += " " + std::string(a.tag.size() < 22 ? 24 - a.tag.size() : 2, '.') + " ";
      // With a front of 28 characters the first line has room for 51, up to column 79; later lines
      // reach it with 40 blanks and 39 characters. A very long front leaves 1, which still lets
      // the first word in.
      size_t first_room = front.size() < 78 ? 79 - front.size() : 1;
      std::vector<std::string> pieces = wrap(a.description, first_room, 39);
      part += front + pieces[0] + "\r";
      for (size_t i = 1; i < pieces.size(); ++i) part += blanks(40) + pieces[i] + "\r";
      reply.expected.push_back({line_of(a.tag, joined(pieces))});
    }
    ++in_part;
  }
  part += "\r\rALL AREAS ARE FREE FOR NODES OF NET 5020\r\r" + std::to_string(areas.size()) +
          " areas available\r--- FastEcho 1.46\r";
  reply.bodies.push_back(part);
  return true;
}

// GEcho's robot: the marker glued to the tag, blanks, the description.
bool gecho_reply(std::vector<RobotArea> areas, std::mt19937& rng, RobotReply& reply) {
  std::sort(areas.begin(), areas.end(), case_less);
  // The legend begins with a blank, which is also a marker, but a quote follows instead of a tag.
  // It must give no area.
  std::string text = "Area list for 2:5020/1042 from 2:5020/77\r\r '+' linked, '-' not linked, "
                     "' ' passive\r\r";
  for (const RobotArea& a : areas) {
    char marker = " +-"[pick(rng, 0, 2)];
    if (a.description.empty())
      text += std::string(1, marker) + a.tag + "\r";
    else
      text += std::string(1, marker) + pad(a.tag, 19) + " " + a.description + "\r";
    // The description goes in untrimmed, with its inner runs of blanks; random_description puts
    // none at either end.
    reply.expected.push_back({line_of(a.tag, a.description)});
  }
  text += std::string(61, '-') + "\r" + std::to_string(areas.size()) + " areas\r--- GEcho 1.20/Pro\r";
  reply.bodies.push_back(text);
  return true;
}

// SqaFix: the tag, a dot leader, two blanks and the quoted description,
// wrapped with the rest indented 24. The first quote behind the opening one
// closes the description.
bool sqafix_reply(std::vector<RobotArea> areas, std::mt19937& rng, RobotReply& reply) {
  std::sort(areas.begin(), areas.end(), case_less);
  std::string head = "List of existing areas:\r\r";
  std::string part = head;
  // Half of the replies stay undivided, as the limit is one above the number of areas. The others
  // break between areas, never inside a wrapped description.
  size_t per_part = chance(rng, 50) ? areas.size() + 1 : pick(rng, 3, 30), in_part = 0;
  for (const RobotArea& a : areas) {
    if (in_part == per_part) {
      reply.bodies.push_back(part + "( continued in the next message )\r--- SqaFix 1.08\r");
      part = "( continued from the previous message )\r\r";
      in_part = 0;
    }
    // Tag and leader make 22 characters together: a tag of 10 gets 12 dots, and the opening quote
    // stands in column 26. Tags of 20 or more get two dots.
    std::string front = a.tag + " " + std::string(a.tag.size() < 20 ? 22 - a.tag.size() : 2, '.') + "  ";
    size_t first_room = front.size() < 77 ? 78 - front.size() - 1 : 1;
    std::vector<std::string> pieces = wrap(a.description, first_room, 78 - 24, 1);
    part += front + "\"" + pieces[0];
    for (size_t i = 1; i < pieces.size(); ++i) part += "\r" + blanks(24) + pieces[i];
    part += "\"\r";
    std::string carried = joined(pieces);
    // Only the text in front of the first inner quote is expected: say "hi" there gives say and
    // the blank behind it. Without a quote, find returns npos and substr keeps the whole.
    carried = carried.substr(0, carried.find('"'));
    // The blank is added even for an empty description, so the expected line is then the tag and
    // one blank. holds_area lets that blank go in a merged list.
    reply.expected.push_back({a.tag + " " + carried});
    ++in_part;
  }
  reply.bodies.push_back(part + "--- SqaFix 1.08\r");
  return true;
}

}  // namespace

// Whether the robot's layout can carry the area at all: hpt's remainder that
// overwrites the tag line back into its tag (or a whole description over
// 78) leaves no tag to read; a FastEcho description that begins with a dot
// merges with the leader.
bool can_carry(TosserKind kind, const RobotArea& area) {
  const std::string& desc = area.description;
  if (kind == TOSSER_FASTECHO) return desc.empty() || desc[0] != '.';
  if (kind != TOSSER_HPT || desc.empty()) return true;
  // The quoting follows hpt_reply exactly, as the sizes below include both quotes.
  std::string quoted = desc.size() >= 2 && desc.front() == '"' && desc.back() == '"' ? desc
                                                                                 : '"' + desc + '"';
  size_t clen = 2 + area.tag.size();
  if (clen + 5 + quoted.size() <= 78) return true;
  size_t blank = quoted.find(' ');
  // Here the first word cannot stay behind the leader, so the whole description has to fit in one
  // line of 78.
  if (blank == std::string::npos || blank + clen + 5 > 78) return quoted.size() <= 78;
  size_t rest = quoted.size() - blank - 1;
  size_t dots = 78 - (clen + 4 + blank);
  // With a tag of 10 and a first word of 9 with its quote, the leader has 78 - (12 + 4 + 9) = 53
  // dots. The rest may then have up to 78 + 9 + 53 = 140 characters.
  return rest <= 78 || rest - 78 <= blank + dots;
}

std::vector<RobotArea> random_areas(TosserKind kind, std::mt19937& rng, size_t count) {
  std::vector<RobotArea> areas;
  std::vector<std::string> seen;
  while (areas.size() < count) {
    // Only the description is drawn again when the layout cannot carry the area. An empty one
    // passes for every kind, so that inner loop comes to an end.
    RobotArea area{random_tag(kind, rng), random_description(rng)};
    while (!can_carry(kind, area)) area.description = random_description(rng);
    std::string key = lower(area.tag);
    // A tag that is there already, in whatever case, is thrown away and does not count. The outer
    // loop goes on until count different tags are found, so the list is never short.
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    areas.push_back(area);
  }
  return areas;
}

// Each layout sorts its own copy of the areas, and reply.expected follows the order of the rows it
// writes. On false the reply may be half filled and is not to be used; kinds without a layout,
// TOSSER_AUTO among them, end there too.
bool format_reply(TosserKind kind, const std::vector<RobotArea>& areas, std::mt19937& rng,
                  RobotReply& reply) {
  reply = RobotReply();
  switch (kind) {
    case TOSSER_FASTECHO: return fastecho_reply(areas, rng, reply);
    case TOSSER_GECHO: return gecho_reply(areas, rng, reply);
    case TOSSER_SQAFIX: return sqafix_reply(areas, rng, reply);
    case TOSSER_HPT: return hpt_reply(areas, rng, reply);
    case TOSSER_SBBSECHO: return sbbsecho_reply(areas, rng, reply);
    case TOSSER_CRASHMAIL: return crashmail_reply(areas, rng, reply);
    case TOSSER_MBSE: return mbse_reply(areas, rng, reply);
    case TOSSER_FMAIL: return fmail_reply(areas, rng, reply);
    case TOSSER_MYSTIC: return mystic_reply(areas, rng, reply);
    case TOSSER_BBBS: return bbbs_reply(areas, rng, reply);
    case TOSSER_JNODE: return jnode_reply(areas, rng, reply);
    case TOSSER_BINKTERM: return binkterm_reply(areas, rng, reply);
    default: return false;
  }
}

bool holds_area(const std::string& line, const ExpectedArea& expected, bool merged) {
  // An expected line whose only blank is its last character is a tag with an empty description. A
  // merged list holds it without that blank.
  if (merged && !expected.glued && expected.line.find(' ') == expected.line.size() - 1)
    return line == expected.line.substr(0, expected.line.size() - 1);
  if (!expected.glued) return line == expected.line;
  // The row glued the tag to its description; the list divides it somewhere,
  // at a blank of the description's own (whose run then becomes one blank)
  // or between two characters.
  size_t blank = line.find(' ');
  // An undivided line can only match a row that has no blank either.
  if (blank == std::string::npos) return line == expected.line;
  // Taking out the first blank undoes a division between two characters: LONG Two words matches
  // the glued LONGTwo words.
  if (line.substr(0, blank) + line.substr(blank + 1) == expected.line) return true;
  // The other case is a division at the description's first run of blanks: LONGTwo and words with
  // two blanks between them match the same line with one. The run has to start where the line's
  // own first blank stands.
  size_t run = expected.line.find(' ');
  size_t end = expected.line.find_first_not_of(' ', run);
  return run == blank && end != std::string::npos &&
         expected.line.substr(0, run) + " " + expected.line.substr(end) == line;
}

// The zero is appended as a real character and counted in size(), so copy_body gets it as the end
// of the body. end_body then takes the state that copy_body returned, and the flush comes before
// the text is read.
std::string reply_text(const std::string& body) {
  StringSink sink;
  TextWriter out(sink);
  std::string with_end = body + '\0';
  end_body(copy_body(LINE_START, with_end.data(), with_end.size(), out), out);
  out.flush();
  return sink.data;
}

// Every body gets a marker line of its own with the robot's word, also when several are parts of
// one reply. Joining those parts is left to the code under test.
std::string harvested_text(TosserKind kind, const std::vector<std::string>& bodies) {
  StringSink sink;
  TextWriter out(sink);
  for (const std::string& body : bodies) {
    out.write(NEW_TEXT_MARKER);
    out.write(" ");
    out.write(robot_rules(kind).word);
    out.newline();
    std::string with_end = body + '\0';
    // Each body starts afresh at LINE_START and is closed by end_body, so a part that stops within
    // a line passes no state on to the next.
    BodyState state = copy_body(LINE_START, with_end.data(), with_end.size(), out);
    end_body(state, out);
  }
  out.flush();
  return sink.data;
}

std::string describe_areas(const std::vector<RobotArea>& areas) {
  std::string text;
  // The brackets make blanks at the ends and empty descriptions visible in a failure message.
  for (const RobotArea& a : areas) text += "  [" + a.tag + "] [" + a.description + "]\n";
  return text;
}
