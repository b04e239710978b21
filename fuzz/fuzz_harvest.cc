// fuzz_harvest.cc: one stored message, bytes in: the header tests, the
// control-line scan and the body copy, the copy checked against a
// byte-by-byte model of its states.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "harvest.h"
#include "reply_text.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The body copy one byte at a time, as the states of a stored message's
// lines are defined: a line ends at CR, LF or CR LF, a control line is
// dropped, a Ctrl-Z is never copied, and the zero byte or the end of the
// data ends an open line.
std::string model_copy(const std::string& body) {
  std::string out;
  enum { START, AFTER_CR, TEXT, CONTROL } state = START;
  for (char c : body) {
    if (c == '\0') break;
    if (c == CTRL_Z) continue;
    if (state == AFTER_CR && c == '\n') {
      state = START;
      continue;
    }
    if (state == AFTER_CR) state = START;
    if (state == START && c == 0x01) {
      state = CONTROL;
    } else if (c == '\r' || c == '\n') {
      if (state != CONTROL) out += "\r\n";
      state = c == '\r' ? AFTER_CR : START;
    } else if (state != CONTROL) {
      out += c;
      state = TEXT;
    }
  }
  if (state == TEXT) out += "\r\n";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Config config;
  std::strcpy(config.sysop_name, "John Doe");
  config.address.net = 5020;
  config.address.node = 1042;
  config.uplink_count = 2;
  config.uplinks[0] = {{5020, 52}, TOSSER_FASTECHO, "fe.lst"};
  config.uplinks[1] = {{463, 1}, TOSSER_SQAFIX, "sq.lst"};

  // The body in blocks of a size the input chooses, so that lines and CR
  // bytes fall across block ends.
  size_t block = size > 0 ? data[0] % 17 + 1 : 1;
  std::string body(reinterpret_cast<const char*>(data), size);

  // The control lines come out the same however the body is cut.
  KludgeScanner whole, pieces;
  whole.feed(body.data(), body.size());
  whole.finish();
  for (size_t i = 0; i < body.size() && !pieces.done(); i += block)
    pieces.feed(body.data() + i, std::min(block, body.size() - i));
  pieces.finish();
  const MsgKludges& a = whole.kludges();
  const MsgKludges& b = pieces.kludges();
  check(a.has_intl == b.has_intl && a.dest_zone == b.dest_zone && a.orig_zone == b.orig_zone &&
        a.dest_point == b.dest_point && a.orig_point == b.orig_point &&
        a.unreadable == b.unreadable && whole.terminated() == pieces.terminated());

  if (size >= MSG_HEADER_SIZE) {
    MsgHeader header = parse_msg_header(data);
    check(header.from_user_name.size() <= MSG_NAME_SIZE);
    check(header.to_user_name.size() <= MSG_NAME_SIZE);
    check(header.subject.size() <= MSG_SUBJECT_SIZE);
    int slot = match_uplink(header, MsgKludges(), config);
    check(slot >= -1 && slot < 2);
    if (slot >= 0) {
      check((header.attribute & MSG_REFUSED_ATTRIBUTES) == 0);
      check(header.dest_net == 5020 && header.dest_node == 1042);
    }
    // With zones and points in the configuration: the header test lets
    // through whatever the control lines can make a match.
    Config zoned = config;
    zoned.address.any_zone = false;
    zoned.address.zone = 2;
    zoned.uplinks[1].address.any_zone = false;
    zoned.uplinks[1].address.zone = 2;
    zoned.uplinks[1].address.point = 1;
    int zoned_slot = match_uplink(header, a, zoned);
    check(zoned_slot >= -1 && zoned_slot < 2);
    if (zoned_slot >= 0) check(is_reply_candidate(header, zoned));
    if (zoned_slot == 1) check(a.orig_point == 1 && (!a.has_intl || a.orig_zone == 2));
  }

  StringSink sink;
  TextWriter out(sink, block + MIN_STREAM_BLOCK);
  BodyState state = LINE_START;
  for (size_t i = 0; i < body.size() && state != BODY_END; i += block)
    state = copy_body(state, body.data() + i, std::min(block, body.size() - i), out);
  end_body(state, out);
  check(out.flush());
  check(sink.data == model_copy(body));
  return 0;
}
