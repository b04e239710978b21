// squish_write.cc: a new message appended to a Squish base under the base's lock.
#include <cstdio>
#include <cstring>

#include "msgbase/base_writer.h"
#include "msgbase/squish.h"
#include "paths.h"
#include "quorvex.h"

namespace {

// Appends one message to an existing Squish base, as a new frame at end_frame; the free chain is
// not searched for room. The small helpers fill the fixed fields of the XMSG and the index record,
// and append_squish does all the file work while it holds the lock on the first byte of .sqd. The
// writes go from what nothing names to what readers follow: the frame, the index record, the old
// last frame's link, then the base header. A failure after the frame is written undoes the steps
// in put_back.
constexpr size_t NUM_MSG = 4, HIGH_MSG = 8, UID = 20, BEGIN_FRAME = 104, LAST_FRAME = 108,
                 END_FRAME = 120, SZ_SQHDR = 130;
constexpr uint32_t MSGUID = 0x00020000;  // the XMSG's umsgid holds the message's UMSGID
constexpr uint32_t BLANK = 0xFFFFFFFF;

// MSGAPI's hash of the addressee, for the index.
uint32_t squish_hash(const std::string& to) {
  uint32_t hash = 0;
  for (char ch : to) {
    hash = (hash << 4) + fold_case(static_cast<unsigned char>(ch));
    uint32_t g = hash & 0xF0000000u;
    if (g) hash |= g >> 24 | g;
  }
  // With the top bit cleared a hash can't equal the 0xFFFFFFFF that a blank record holds in this
  // place.
  return hash & 0x7FFFFFFFu;
}

// A DOS date and time: the date word, then the time word.
void put_stamp(char* p, const LocalTime& t) {
  // Years count from 1980 in seven bits, and an earlier year is stored as 1980. 15 March 2024
  // gives 15 | 3 << 5 | 44 << 9 = 0x586F.
  int year = t.year >= 1980 ? t.year - 1980 : 0;
  put_le16(p, static_cast<uint16_t>((t.day & 31) | ((t.month & 15) << 5) | ((year & 127) << 9)));
  // Seconds are kept in steps of two, so 13:45:31 is stored as 13:45:30, which is 0x6DAF.
  put_le16(p + 2, static_cast<uint16_t>(((t.second / 2) & 31) | ((t.minute & 63) << 5) |
                                        ((t.hour & 31) << 11)));
}

// Copies at most width - 1 bytes and writes no terminator itself: the field must already be
// zeroed. A 36-byte name field thus holds 35 characters.
void put_field(char* p, size_t width, const std::string& text) {
  std::memcpy(p, text.data(), std::min(text.size(), width - 1));
}

void put_address(char* p, const FtnAddress& a) {
  put_le16(p, a.zone);
  put_le16(p + 2, static_cast<uint16_t>(a.net));
  put_le16(p + 4, static_cast<uint16_t>(a.node));
  put_le16(p + 6, a.point);
}

// The result has the form "15 Mar 24  13:45:31", 19 characters, which with its zero byte just
// fills the XMSG's 20-byte field. A month outside 1 to 12 is shown as Jan.
std::string ftsc_date(const LocalTime& t) {
  static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[32];
  std::snprintf(text, sizeof text, "%02d %s %02d  %02d:%02d:%02d", t.day % 100,
                MONTHS[t.month >= 1 && t.month <= 12 ? t.month - 1 : 0], t.year % 100,
                t.hour % 100, t.minute % 100, t.second % 100);
  return text;
}

}  // namespace

BaseResult append_squish(Platform& platform, const std::string& path,
                         const NewBaseMessage& message, int wait_seconds, uint32_t& number,
                         std::string& reason) {
  std::string sqd = base_header_path(platform, path, true);
  // The index's extension follows the case of the data file's, for file systems that tell the two
  // apart.
  bool upper = sqd.compare(sqd.size() - 4, 4, ".SQD") == 0;
  std::string sqi = path + (upper ? ".SQI" : ".sqi");
  std::string data_name(file_name(sqd)), index_name(file_name(sqi));
  for (const std::string* name : {&sqd, &sqi}) {
    FileInfo info = platform.stat(name->c_str());
    if (!info.is_regular) {
      reason = "no Squish base there (" + std::string(file_name(*name)) +
               (info.exists ? " is no file)" : " is missing)");
      return BaseResult::FAILED;
    }
  }
  int sqd_fd = platform.open_update(sqd.c_str());
  if (sqd_fd < 0) {
    reason = data_name + " cannot be opened for writing: " + platform.error_reason();
    return BaseResult::FAILED;
  }
  int sqi_fd = platform.open_update(sqi.c_str());
  // Set up before sqi_fd is checked, so that the return just below still closes sqd_fd.
  AtScopeEnd close_all{[&] {
    platform.close(sqd_fd);
    if (sqi_fd >= 0) platform.close(sqi_fd);
  }};
  if (sqi_fd < 0) {
    reason = index_name + " cannot be opened for writing: " + platform.error_reason();
    return BaseResult::FAILED;
  }
  int got = platform.lock_range(sqd_fd, 0, 1, wait_seconds);
  if (got == Platform::LOCK_BUSY) {
    reason = data_name + " is locked by another program";
    return BaseResult::BUSY;
  }
  if (got != 0) {
    reason = data_name + " cannot be locked: " + platform.error_reason();
    return BaseResult::FAILED;
  }
  // Declared after close_all and so run before it: the lock is given up while sqd_fd is still
  // open.
  AtScopeEnd unlock{[&] { platform.unlock_range(sqd_fd, 0, 1); }};

  char head[SquishBase::BASE_HEADER_SIZE];
  if (!read_at(platform, sqd_fd, 0, head, sizeof head) ||
      get_le16(head) != SquishBase::BASE_HEADER_SIZE ||
      get_le16(head + SZ_SQHDR) != SquishBase::FRAME_HEADER_SIZE) {
    reason = data_name + " has no Squish base header";
    return BaseResult::FAILED;
  }
  // These values hold only because the header was read under the lock; another program may have
  // added or deleted messages before that.
  const uint32_t num_msg = get_le32(head + NUM_MSG);
  const uint32_t end_frame = get_le32(head + END_FRAME);
  const uint32_t last_frame = get_le32(head + LAST_FRAME);
  const uint32_t uid = get_le32(head + UID);
  const int64_t sqd_size = platform.stat_handle(sqd_fd).size;
  const int64_t sqi_size = platform.stat_handle(sqi_fd).size;
  // The record goes behind the messages' ones, over a blank record that a
  // kill left there, as MSGAPI writes it.
  const int64_t record_at = static_cast<int64_t>(num_msg) * SquishBase::INDEX_RECORD_SIZE;
  // With num_msg 3, record_at is 36: an index of 36 bytes grows by one record, one of 48 must have
  // a blank at 36, and one of 24 or 40 is refused.
  if (end_frame < SquishBase::BASE_HEADER_SIZE || end_frame > sqd_size ||
      sqi_size % SquishBase::INDEX_RECORD_SIZE != 0 || sqi_size < record_at) {
    reason = data_name + " and " + index_name + " disagree: the base needs the tosser's fixer";
    return BaseResult::FAILED;
  }
  char old_record[SquishBase::INDEX_RECORD_SIZE];
  if (sqi_size > record_at) {
    char* blank = old_record;
    // old_record is filled only when a record already stands at record_at; put_back relies on the
    // same test before it writes these bytes back.
    if (!read_at(platform, sqi_fd, record_at, blank, sizeof old_record) || get_le32(blank + 4) != BLANK) {
      reason = index_name + " has more records than " + data_name + " has messages";
      return BaseResult::FAILED;
    }
  }

  // The control information: ^A-led lines, ended by a zero byte.
  std::string control;
  if (!message.msgid.empty()) control += "\x01MSGID: " + message.msgid;
  if (!message.pid.empty()) control += "\x01PID: " + message.pid;
  // The zero byte counts in clen, so clen is 1 even when there is neither a MSGID nor a PID.
  control += '\0';
  const uint32_t msg_length =
      static_cast<uint32_t>(SquishBase::XMSG_SIZE + control.size() + message.text.size());
  std::string frame(SquishBase::FRAME_HEADER_SIZE + SquishBase::XMSG_SIZE, '\0');
  char* f = frame.data();
  put_le32(f, SquishBase::FRAME_ID);
  put_le32(f + 4, 0);
  // The back link is 0 in an empty base, where this frame becomes the first of the chain.
  put_le32(f + 8, last_frame);
  // The frame gets no spare room: frame_length equals msg_length. A text of 100 bytes without
  // kludges gives 238 + 1 + 100 = 339, and 367 with the frame header.
  put_le32(f + 12, msg_length);
  put_le32(f + 16, msg_length);
  put_le32(f + 20, static_cast<uint32_t>(control.size()));
  put_le16(f + 24, SquishBase::FRAME_NORMAL);
  char* x = f + SquishBase::FRAME_HEADER_SIZE;
  put_le32(x, message.attributes | MSGUID);
  put_field(x + 4, 36, message.from);
  put_field(x + 40, 36, message.to);
  put_field(x + 76, 72, message.subject);
  put_address(x + 148, message.orig);
  put_address(x + 156, message.dest);
  put_stamp(x + 164, message.written);
  put_stamp(x + 168, message.written);
  // The same number goes into the index record below; the two must agree.
  put_le32(x + 214, uid);
  put_field(x + 218, 20, ftsc_date(message.written));
  frame += control;
  frame += message.text;

  // The frame behind the last one, which nothing names yet.
  if (!write_at(platform, sqd_fd, end_frame, frame.data(), frame.size()) || !platform.sync(sqd_fd)) {
    reason = data_name + " cannot be written: " + platform.error_reason();
    // The index, the links and the header are still untouched, so only the file's length is put
    // back.
    platform.truncate(sqd_fd, sqd_size);
    return BaseResult::FAILED;
  }
  char record[SquishBase::INDEX_RECORD_SIZE];
  // These first four bytes serve again below, as the new next_frame of the old last frame.
  put_le32(record, end_frame);
  put_le32(record + 4, uid);
  put_le32(record + 8, squish_hash(message.to));
  // What a failed write puts back, so that the base is as it was: the
  // index record (or the blank one under it) and the old link.
  char old_head[SquishBase::BASE_HEADER_SIZE];
  std::memcpy(old_head, head, sizeof old_head);
  // Undoes the index first, so that no record names the new frame by the time .sqd is cut back.
  // relink is false while the old last frame's link has not been touched.
  auto put_back = [&](bool relink) {
    if (sqi_size == record_at)
      platform.truncate(sqi_fd, sqi_size);
    else
      write_at(platform, sqi_fd, record_at, old_record, sizeof old_record);
    platform.sync(sqi_fd);
    char zero[4] = {};
    // The last frame of the chain had 0 as its next_frame, so zero is the old value.
    if (relink && last_frame) write_at(platform, sqd_fd, static_cast<int64_t>(last_frame) + 4, zero, 4);
    write_at(platform, sqd_fd, 0, old_head, sizeof old_head);
    platform.truncate(sqd_fd, sqd_size);
    platform.sync(sqd_fd);
  };
  if (!write_at(platform, sqi_fd, record_at, record, sizeof record) || !platform.sync(sqi_fd)) {
    reason = index_name + " cannot be written: " + platform.error_reason();
    put_back(false);
    return BaseResult::FAILED;
  }
  // The chain's link and the base header, each in one write.
  bool linked = last_frame ? write_at(platform, sqd_fd, static_cast<int64_t>(last_frame) + 4,
                                      record, 4)
                           : true;
  // The header is changed in memory only and reaches the file in the single write below. For an
  // empty base with uid 1 and end_frame 256, a frame of 367 bytes leaves begin_frame and
  // last_frame 256, end_frame 623 and uid 2.
  put_le32(head + NUM_MSG, num_msg + 1);
  put_le32(head + HIGH_MSG, num_msg + 1);
  put_le32(head + UID, uid + 1);
  if (!last_frame) put_le32(head + BEGIN_FRAME, end_frame);
  put_le32(head + LAST_FRAME, end_frame);
  put_le32(head + END_FRAME, end_frame + static_cast<uint32_t>(frame.size()));
  // If the link failed, the header is not written at all; put_back then restores the link along
  // with the rest.
  if (!linked || !write_at(platform, sqd_fd, 0, head, sizeof head) || !platform.sync(sqd_fd)) {
    reason = data_name + " cannot be written: " + platform.error_reason();
    put_back(true);
    return BaseResult::FAILED;
  }
  // A message's number is its place in the index, counted from 1; the caller's variable is set
  // only on success.
  number = num_msg + 1;
  return BaseResult::OK;
}
