// base_files.cc: JAM and Squish bases written and checked by the tests, after JAM-001 and the Squish developers' kit.
#include "base_files.h"

#include <cctype>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace {

// Builds JAM and Squish message bases as byte strings, writes them to disk and reads them back
// with checks of its own. The writers assemble each file in memory through le16 and le32, so that
// offsets are known before anything is saved. The readers slurp whole files and stop at the first
// broken rule, leaving its description in problem; an empty problem means that the checks passed.
// The numeric offsets in the readers must stay in step with the order of the writers' fields.
void le16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void le32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Does no bounds check, so callers compare the size first. The casts to unsigned char keep a byte
// such as 0x80 from being sign-extended into the upper bits.
uint32_t at16(const std::string& s, size_t o) {
  return static_cast<unsigned char>(s[o]) | (static_cast<unsigned char>(s[o + 1]) << 8);
}
// Goes from the highest byte down, shifting as it goes: the bytes 53 44 AE AF give 0xAFAE4453. The
// four bytes must exist.
uint32_t at32(const std::string& s, size_t o) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[o + i]);
  return v;
}

// A file that cannot be opened gives ok = false and an empty string; an empty file gives the same
// string with ok = true, so callers must look at ok.
std::string slurp(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// Truncates first, so a shorter base written over a longer one leaves no old tail behind.
void spill(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// CRC-32 as JAM-001 names it: polynomial edb88320, seed ffffffff, over the
// lower-cased text, without the final inversion.
uint32_t jam_crc(const std::string& text) {
  uint32_t crc = 0xFFFFFFFF;
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
    crc ^= b;
    // The mask 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, which applies
    // the polynomial without a branch. Empty text leaves the seed, so its result is 0xFFFFFFFF.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
  }
  return crc;
}

// Appends an 8-byte head (id, a zero word, the data length) and the data without a terminator:
// "AreaFix" takes 15 bytes.
void subfield(std::string& out, uint16_t id, const std::string& data) {
  le16(out, id);
  le16(out, 0);
  le32(out, static_cast<uint32_t>(data.size()));
  out += data;
}

struct Address {
  uint32_t zone = 0, net = 0, node = 0, point = 0;
};
// The zone is required and the point is optional: "2:5020/52" converts three numbers and keeps
// point 0. With fewer than three, as in "5020/52", all four parts stay 0.
Address parse(const std::string& text) {
  Address a;
  unsigned z = 0, n = 0, f = 0, p = 0;
  if (std::sscanf(text.c_str(), "%u:%u/%u.%u", &z, &n, &f, &p) < 3) return a;
  a.zone = z;
  a.net = n;
  a.node = f;
  a.point = p;
  return a;
}

}  // namespace

// Header numbers, index records and text offsets are all produced in one pass, in the order of the
// messages. Deleted messages keep their header, text and index record; just the attribute bit and
// the active count tell them apart.
void write_jam(const std::string& path, const std::vector<TestMessage>& messages,
               uint32_t mod_counter) {
  std::string jhr("JAM", 3);
  jhr.push_back('\0');
  uint32_t active = 0;
  for (const TestMessage& m : messages)
    if (!m.deleted) ++active;
  le32(jhr, 1700000000);  // DateCreated
  le32(jhr, mod_counter);
  le32(jhr, active);
  le32(jhr, 0xFFFFFFFF);  // no password
  le32(jhr, 1);           // BaseMsgNum
  // 24 bytes are filled so far; the zeros bring the base header to 1024, where the first message
  // header starts.
  jhr.resize(1024, '\0');
  std::string jdt, jdx;
  uint32_t number = 1;
  for (const TestMessage& m : messages) {
    std::string fields;
    subfield(fields, 0, m.orig);
    subfield(fields, 1, m.dest);
    subfield(fields, 2, m.from);
    subfield(fields, 3, m.to);
    subfield(fields, 6, m.subject);
    for (const auto& extra : m.subfields) subfield(fields, extra.first, extra.second);
    // Taken before the header is appended, because the index record written below must point to
    // its first byte.
    const uint32_t offset = static_cast<uint32_t>(jhr.size());
    jhr.append("JAM", 3);
    jhr.push_back('\0');
    le16(jhr, 1);  // Revision
    le16(jhr, 0);
    le32(jhr, static_cast<uint32_t>(fields.size()));
    le32(jhr, 0);            // TimesRead
    le32(jhr, 0xFFFFFFFF);   // MSGIDcrc
    le32(jhr, 0xFFFFFFFF);   // REPLYcrc
    le32(jhr, 0);
    le32(jhr, 0);
    le32(jhr, 0);
    le32(jhr, 1700000000 + number);  // DateWritten
    le32(jhr, 0);
    le32(jhr, 1700000000 + number);  // DateProcessed
    le32(jhr, number);
    le32(jhr, m.attributes | (m.deleted ? 0x80000000u : 0u));
    le32(jhr, 0);
    // The text's start is the size of .jdt before this text is added, so the append has to come
    // after this line.
    le32(jhr, static_cast<uint32_t>(jdt.size()));
    le32(jhr, static_cast<uint32_t>(m.text.size()));
    le32(jhr, 0xFFFFFFFF);
    le32(jhr, 0);
    jhr += fields;
    jdt += m.text;
    le32(jdx, jam_crc(m.to));
    le32(jdx, offset);
    ++number;
  }
  spill(path + ".jhr", jhr);
  spill(path + ".jdt", jdt);
  spill(path + ".jdx", jdx);
  spill(path + ".jlr", "");
}

// Makes two passes: first over the headers as they lie in .jhr, collecting their offsets, then
// over the index, which must lead to those offsets. Live and deleted numbers come from the second
// pass.
JamFindings read_jam(const std::string& path) {
  JamFindings f;
  bool ok_h, ok_t, ok_x;
  const std::string jhr = slurp(path + ".jhr", ok_h);
  const std::string jdt = slurp(path + ".jdt", ok_t);
  const std::string jdx = slurp(path + ".jdx", ok_x);
  // The comma operator stores the problem first and then returns f with whatever was gathered up
  // to here.
  if (!ok_h || !ok_t || !ok_x) return f.problem = "a file is missing", f;
  if (jhr.size() < 1024 || jhr.compare(0, 4, std::string("JAM\0", 4)) != 0)
    return f.problem = "no JAM base header", f;
  f.mod_counter = at32(jhr, 8);
  f.active_msgs = at32(jhr, 12);
  const uint32_t base = at32(jhr, 20);
  if (jdx.size() % 8) return f.problem = ".jdx ends inside a record", f;
  // Every header from 1024 on, by offset.
  std::set<uint32_t> starts;
  size_t pos = 1024;
  uint32_t not_deleted = 0;
  while (pos < jhr.size()) {
    // Also keeps the subtraction of 76 in the length check below from wrapping around.
    if (jhr.size() - pos < 76) return f.problem = "a header is cut short", f;
    if (jhr.compare(pos, 4, std::string("JAM\0", 4)) != 0)
      return f.problem = "a header without signature", f;
    const uint32_t len = at32(jhr, pos + 8);
    if (len > jhr.size() - pos - 76) return f.problem = "subfields past the file", f;
    const uint32_t attr = at32(jhr, pos + 52);
    if (!(attr & 0x80000000u)) {
      ++not_deleted;
      // The sum is made in 64 bits, since two 32-bit values could wrap to a small number and pass.
      // Texts of deleted messages are not checked.
      if (at32(jhr, pos + 60) + static_cast<uint64_t>(at32(jhr, pos + 64)) > jdt.size())
        return f.problem = "a text past .jdt", f;
    }
    starts.insert(static_cast<uint32_t>(pos));
    ++f.headers;
    pos += 76 + len;
  }
  // Each index record names a header of its number, or none.
  for (size_t i = 0; i < jdx.size() / 8; ++i) {
    const uint32_t crc = at32(jdx, i * 8), offset = at32(jdx, i * 8 + 4);
    // Both halves must be all ones: an empty addressee also has the CRC 0xFFFFFFFF, but its record
    // holds a real offset.
    if (crc == 0xFFFFFFFF && offset == 0xFFFFFFFF) continue;
    if (!starts.count(offset)) return f.problem = "an index record points to no header", f;
    // A record's position gives its number: with base 1, the third record must lead to message 3.
    const uint32_t number = base + static_cast<uint32_t>(i);
    if (at32(jhr, offset + 48) != number) return f.problem = "an index record's number", f;
    if (at32(jhr, offset + 52) & 0x80000000u) {
      f.deleted.push_back(number);
      continue;
    }
    f.live.push_back(number);
    // The subject, for the test to tell messages apart.
    size_t sub = offset + 76, end = sub + at32(jhr, offset + 8);
    while (sub + 8 <= end) {
      uint32_t id = at16(jhr, sub), dl = at32(jhr, sub + 4);
      if (id == 6) f.live_subjects.push_back(jhr.substr(sub + 8, dl));
      sub += 8 + dl;
    }
  }
  // Compared last, so the lists are already complete when this is the one thing that disagrees.
  if (f.active_msgs != not_deleted)
    f.problem = "ActiveMsgs " + std::to_string(f.active_msgs) + " for " +
                std::to_string(not_deleted) + " messages not deleted";
  return f;
}

namespace {

constexpr uint32_t FRAME_ID = 0xAFAE4453;

// Builds the 238 bytes in front of the control information. read_squish relies on the subject
// lying at 76 (4 + 36 + 36) and the umsgid at 214.
std::string xmsg(const TestMessage& m, uint32_t umsgid) {
  std::string x;
  le32(x, m.attributes);
  // Cuts or zero-fills to the exact width; a string that fills the field has no terminating zero.
  auto fixed = [&x](const std::string& s, size_t width) {
    std::string f = s.substr(0, width);
    f.resize(width, '\0');
    x += f;
  };
  fixed(m.from, 36);
  fixed(m.to, 36);
  fixed(m.subject, 72);
  for (const std::string* a : {&m.orig, &m.dest}) {
    Address n = parse(*a);
    le16(x, n.zone);
    le16(x, n.net);
    le16(x, n.node);
    le16(x, n.point);
  }
  le32(x, 0);  // date_written
  le32(x, 0);  // date_arrived
  le16(x, 0);  // utc_ofs
  le32(x, 0);  // replyto
  for (int i = 0; i < 9; ++i) le32(x, 0);
  le32(x, umsgid);
  fixed("24 Dec 26  17:00:00", 20);
  return x;
}

// Writes 28 bytes: next lies at 4, prev at 8, the frame length at 12 and the type at 24. Type 0 is
// used for messages and 1 for free frames.
void frame_header(std::string& out, uint32_t next, uint32_t prev, uint32_t frame_length,
                  uint32_t msg_length, uint32_t clen, uint16_t type) {
  le32(out, FRAME_ID);
  le32(out, next);
  le32(out, prev);
  le32(out, frame_length);
  le32(out, msg_length);
  le32(out, clen);
  le16(out, type);
  le16(out, 0);
}

// The index's hash of the addressee, as MSGAPI computes it.
uint32_t squish_hash(const std::string& to) {
  // "Ab" goes from 0x61 to 0x610 + 0x62 = 0x672. Bits that reach the top four are also folded into
  // bits 4 to 7, and the result loses its highest bit.
  uint32_t hash = 0;
  for (unsigned char c : to) {
    hash = (hash << 4) + static_cast<uint32_t>(std::tolower(c));
    if (const uint32_t g = hash & 0xF0000000u) hash |= g | (g >> 24);
  }
  return hash & 0x7FFFFFFFu;
}

}  // namespace

void write_squish(const std::string& path, const std::vector<TestMessage>& messages,
                  int free_frames, int blank_records) {
  std::string sqd(256, '\0');
  std::string sqi;
  uint32_t first_free = 0, last_free = 0;
  for (int i = 0; i < free_frames; ++i) {
    const uint32_t at = static_cast<uint32_t>(sqd.size());
    // Each free frame takes 92 bytes: with two, the first at 256 links to 348, the second links to
    // 0, and the messages start at 440.
    const uint32_t next = i + 1 < free_frames ? at + 28 + 64 : 0;
    frame_header(sqd, next, last_free, 64, 0, 0, 1);
    sqd.append(64, '\0');
    if (!first_free) first_free = at;
    last_free = at;
  }
  // Each message's frame has some room to spare, as a real base's frames do.
  std::vector<uint32_t> at;
  // All offsets are worked out beforehand because a frame names its successor. A default message
  // takes 28 + 238 + 28 + 16 = 310 bytes, so without free frames the second one starts at 566. The
  // sum must match what the next loop appends.
  uint32_t offset = static_cast<uint32_t>(sqd.size());
  for (const TestMessage& m : messages) {
    at.push_back(offset);
    offset += 28 + 238 + static_cast<uint32_t>(m.control.size() + m.text.size()) + 16;
  }
  for (size_t i = 0; i < messages.size(); ++i) {
    const TestMessage& m = messages[i];
    // Ids run 10, 13, 16, so an id can't be mistaken for a position; the header's uid continues
    // the row.
    const uint32_t umsgid = static_cast<uint32_t>(10 + 3 * i);
    const uint32_t msg_length = 238 + static_cast<uint32_t>(m.control.size() + m.text.size());
    frame_header(sqd, i + 1 < at.size() ? at[i + 1] : 0, i ? at[i - 1] : 0, msg_length + 16,
                 msg_length, static_cast<uint32_t>(m.control.size()), 0);
    sqd += xmsg(m, umsgid);
    sqd += m.control;
    sqd += m.text;
    sqd.append(16, '\0');
    le32(sqi, at[i]);
    le32(sqi, umsgid);
    le32(sqi, squish_hash(m.to));
  }
  for (int i = 0; i < blank_records; ++i) {
    le32(sqi, 0);
    le32(sqi, 0xFFFFFFFF);
    le32(sqi, 0xFFFFFFFF);
  }
  std::string head;
  le16(head, 256);
  le16(head, 0);
  le32(head, static_cast<uint32_t>(messages.size()));  // num_msg
  le32(head, static_cast<uint32_t>(messages.size()));  // high_msg
  le32(head, 0);                                       // skip_msg
  le32(head, static_cast<uint32_t>(messages.size()));  // high_water
  le32(head, static_cast<uint32_t>(10 + 3 * messages.size()));  // uid
  std::string name = "netmail";
  name.resize(80, '\0');
  head += name;
  le32(head, at.empty() ? 0 : at.front());
  le32(head, at.empty() ? 0 : at.back());
  le32(head, first_free);
  le32(head, last_free);
  le32(head, static_cast<uint32_t>(sqd.size()));
  le32(head, 0);   // max_msg
  le16(head, 0);   // keep_days
  le16(head, 28);  // sz_sqhdr
  head.resize(256, '\0');
  // Replaces the placeholder with exactly 256 bytes; another length would shift every frame
  // offset.
  sqd.replace(0, 256, head);
  spill(path + ".sqd", sqd);
  spill(path + ".sqi", sqi);
}

// Walks the forward chain and the index in both modes. The strict mode goes on to the backward
// chain, the counts, the order of the index and the free chain.
SquishFindings read_squish(const std::string& path, bool strict) {
  SquishFindings f;
  bool ok_d, ok_i;
  const std::string sqd = slurp(path + ".sqd", ok_d);
  const std::string sqi = slurp(path + ".sqi", ok_i);
  if (!ok_d || !ok_i) return f.problem = "a file is missing", f;
  if (sqd.size() < 256 || at16(sqd, 0) != 256 || at16(sqd, 130) != 28)
    return f.problem = "no Squish base header", f;
  f.num_msg = at32(sqd, 4);
  f.high_water = at32(sqd, 16);
  auto frame_ok = [&sqd](uint32_t at, uint16_t type) {
    return at >= 256 && at + 28u <= sqd.size() && at32(sqd, at) == FRAME_ID &&
           at16(sqd, at + 24) == type && at + 28u + at32(sqd, at + 12) <= sqd.size();
  };
  std::set<uint32_t> seen;
  uint32_t prev = 0;
  for (uint32_t at = at32(sqd, 104); at; at = at32(sqd, at + 4)) {
    // The offset is recorded before the frame is looked at, so a link back to an earlier frame
    // ends the walk instead of repeating it.
    if (!seen.insert(at).second) return f.problem = "the message chain loops", f;
    if (!frame_ok(at, 0)) return f.problem = "a bad frame in the message chain", f;
    if (strict && at32(sqd, at + 8) != prev) return f.problem = "a prev link disagrees", f;
    f.forward.push_back(at);
    f.subjects.push_back(sqd.substr(at + 28 + 76, 72).c_str());
    f.umsgids.push_back(at32(sqd, at + 28 + 214));
    prev = at;
  }
  if (sqi.size() % 12) return f.problem = ".sqi ends inside a record", f;
  std::set<uint32_t> on_chain(f.forward.begin(), f.forward.end());
  uint32_t last_id = 0;
  // Blank records (0, 0xffffffff, 0xffffffff) end the index, one for each
  // message killed since; while a delete writes one, its frame offset 0.
  size_t records = sqi.size() / 12;
  const auto blank = [&sqi](size_t i) {
    return at32(sqi, i * 12) == 0 && at32(sqi, i * 12 + 4) == 0xFFFFFFFF &&
           at32(sqi, i * 12 + 8) == 0xFFFFFFFF;
  };
  // Strict trims records that are blank in all three fields; otherwise a zero offset is enough. A
  // blank record between others stays and fails below, as offset 0 is on no chain.
  while (records > 0 && (strict ? blank(records - 1) : at32(sqi, (records - 1) * 12) == 0))
    --records;
  for (size_t i = 0; i < records; ++i) {
    const uint32_t at = at32(sqi, i * 12), id = at32(sqi, i * 12 + 4);
    if (!on_chain.count(at)) return f.problem = "an index record names no message", f;
    // Equal neighbours only while a delete moves the records down.
    if (i && (strict ? id <= last_id : id < last_id)) return f.problem = "the index is not sorted", f;
    last_id = id;
  }
  if (!strict) return f;
  if (prev != at32(sqd, 108)) return f.problem = "last_frame does not end the chain", f;
  seen.clear();
  for (uint32_t at = at32(sqd, 108); at; at = at32(sqd, at + 8)) {
    if (!seen.insert(at).second) return f.problem = "the chain loops backward", f;
    if (!frame_ok(at, 0)) return f.problem = "a bad frame walking back", f;
    f.backward.push_back(at);
  }
  // The form with four iterators also catches chains of different length.
  if (!std::equal(f.forward.begin(), f.forward.end(), f.backward.rbegin(), f.backward.rend()))
    return f.problem = "the chain differs walked back", f;
  if (f.forward.size() != f.num_msg || at32(sqd, 8) != f.num_msg)
    return f.problem = "num_msg or high_msg is not the chain's length", f;
  if (records != f.num_msg) return f.problem = "the index is not complete", f;
  for (size_t i = 0; i < f.forward.size(); ++i)
    if (at32(sqi, i * 12) != f.forward[i] || at32(sqi, i * 12 + 4) != f.umsgids[i])
      return f.problem = "the index is not in the chain's order", f;
  prev = 0;
  // seen still holds the message frames from the walk back, so a frame on both chains is caught as
  // well as a loop.
  for (uint32_t at = at32(sqd, 112); at; at = at32(sqd, at + 4)) {
    if (!seen.insert(at).second) return f.problem = "the free chain loops or meets a message", f;
    if (!frame_ok(at, 1)) return f.problem = "a bad frame in the free chain", f;
    if (at32(sqd, at + 8) != prev) return f.problem = "a free frame's prev link", f;
    f.free_chain.push_back(at);
    prev = at;
  }
  if (prev != at32(sqd, 116)) return f.problem = "last_free_frame does not end the free chain", f;
  if (at32(sqd, 120) > sqd.size()) return f.problem = "end_frame past the file", f;
  return f;
}

// Uses neither the index nor the signatures. A missing file, or one too short for a first header,
// gives an empty list.
std::vector<JamHeader> jam_headers(const std::string& path) {
  std::vector<JamHeader> headers;
  bool ok;
  const std::string jhr = slurp(path + ".jhr", ok);
  size_t pos = 1024;
  while (ok && pos + 76 <= jhr.size()) {
    JamHeader h;
    h.number = at32(jhr, pos + 48);
    h.offset = static_cast<uint32_t>(pos);
    h.deleted = (at32(jhr, pos + 52) & 0x80000000u) != 0;
    const size_t end = pos + 76 + at32(jhr, pos + 8);
    // When the subfields run past the file, the header is still returned, but without a subject.
    for (size_t sub = pos + 76; sub + 8 <= end && end <= jhr.size();) {
      uint32_t id = at16(jhr, sub), dl = at32(jhr, sub + 4);
      if (id == 6) h.subject = jhr.substr(sub + 8, dl);
      sub += 8 + dl;
    }
    headers.push_back(h);
    pos = end;
  }
  return headers;
}

// Changes .jhr alone; the index record stays. Returns false, with nothing written, for a missing
// file, an unknown number or a message already deleted.
bool jam_mark_deleted(const std::string& path, uint32_t number) {
  bool ok;
  std::string jhr = slurp(path + ".jhr", ok);
  if (!ok) return false;
  for (const JamHeader& h : jam_headers(path)) {
    if (h.number != number || h.deleted) continue;
    auto put = [&jhr](size_t o, uint32_t v) {
      for (int i = 0; i < 4; ++i) jhr[o + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(h.offset + 52, at32(jhr, h.offset + 52) | 0x80000000u);
    // The counters change together with the bit: a base with ModCounter 7 and three active
    // messages becomes 8 and 2, which keeps read_jam's count in agreement.
    put(8, at32(jhr, 8) + 1);
    put(12, at32(jhr, 12) - 1);
    spill(path + ".jhr", jhr);
    return true;
  }
  return false;
}
