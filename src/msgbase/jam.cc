// jam.cc: reading and deleting netmail in a JAM message base.
#include "msgbase/jam.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "paths.h"

namespace {

// The fourth byte, a zero, belongs to the signature, so tests against it compare four bytes with
// memcmp and not as a C string.
constexpr char SIGNATURE[4] = {'J', 'A', 'M', '\0'};
// Counted from the start of a message header, so a write adds header_offset to it;
// MOD_COUNTER_OFFSET below is a position in the file itself.
constexpr size_t ATTRIBUTE_OFFSET = 52;
constexpr size_t MOD_COUNTER_OFFSET = 8;
constexpr uint32_t NO_RECORD = 0xFFFFFFFF;
// A list reply is some kilobytes; a text beyond this is no reply of ours.
constexpr uint32_t MAX_TEXT_LENGTH = 16 * 1024 * 1024;

// The order of these values matters to read_subfields, which picks out the control lines by the
// range from MSGID up to ENCLOSEDFILE. An id without a name here, such as 8, is passed over.
enum SubfieldId : uint16_t {
  OADDRESS = 0,
  DADDRESS = 1,
  SENDERNAME = 2,
  RECEIVERNAME = 3,
  MSGID = 4,
  REPLYID = 5,
  SUBJECT = 6,
  PID = 7,
  ENCLOSEDFILE = 9,
  ENCLOSEDFILEWALIAS = 10,
  ENCLOSEDFREQ = 11,
  ENCLOSEDFILEWCARD = 12,
  ENCLOSEDINDIRECTFILE = 13,
  FTSKLUDGE = 2000,
  FLAGS = 2003,
  TZUTCINFO = 2004,
};

std::string base_name_of(const std::string& path) { return std::string(file_name(path)); }

std::string number_text(uint64_t n) { return std::to_string(n); }

// Fills message from the subfields of a header; false when one runs past the
// header's end.
bool read_subfields(const char* data, size_t size, bool with_kludges, BaseMessage& message) {
  // Walks the subfields by their lengths: 8 bytes of head, then len bytes of data, so a subfield
  // with 5 bytes of data moves pos on by 13. Scan runs this twice over a message it keeps: first
  // without kludges, to check the lengths and fill what the caller's test looks at, then with
  // them. Names, addresses and attribute bits come out the same the second time, while kludges are
  // appended and so must be gathered in one pass only.
  size_t pos = 0;
  bool have_orig = false, have_dest = false, have_from = false, have_to = false,
       have_subject = false;
  while (pos < size) {
    // One to seven bytes left over cannot hold a subfield's head, so they make the header damaged
    // and are not skipped as padding.
    if (size - pos < 8) return false;
    uint16_t id = get_le16(data + pos);
    uint32_t len = get_le32(data + pos + 4);
    pos += 8;
    // Compared with what is left, not as pos + len against size: a huge len from a damaged header
    // then cannot wrap the sum round and pass.
    if (len > size - pos) return false;
    const char* field = data + pos;
    // A writer may end a text with its zero byte; the text ends there.
    const void* zero = std::memchr(field, 0, len);
    // The cut at a zero byte holds for the texts; the address parser gets the field with its full
    // len, and pos moves on by the full len too.
    size_t text_len = zero ? static_cast<size_t>(static_cast<const char*>(zero) - field) : len;
    std::string_view text(field, text_len);
    // In the first pass MSGID, REPLYID and PID are skipped here, while FLAGS, TZUTCINFO and
    // FTSKLUDGE are tested in their own cases. SUBJECT lies inside the range and has to be let
    // through.
    if (!with_kludges && id >= MSGID && id != SUBJECT && id < ENCLOSEDFILE) {
      pos += len;
      continue;
    }
    switch (id) {
      case OADDRESS:
        if (!have_orig) parse_base_address(field, len, message.orig);
        // Set whatever the parser made of the field: a later OADDRESS never takes the place of the
        // first.
        have_orig = true;
        break;
      case DADDRESS:
        // The first addressee is the message's; carbon copies follow it.
        if (!have_dest) parse_base_address(field, len, message.dest);
        have_dest = true;
        break;
      case SENDERNAME:
        if (!have_from) message.from.assign(text);
        have_from = true;
        break;
      case RECEIVERNAME:
        if (!have_to) message.to.assign(text);
        have_to = true;
        break;
      case SUBJECT:
        if (!have_subject) message.subject.assign(text);
        have_subject = true;
        break;
      case MSGID:
        message.kludges.push_back("MSGID: " + std::string(text));
        break;
      case REPLYID:
        message.kludges.push_back("REPLY: " + std::string(text));
        break;
      case PID:
        message.kludges.push_back("PID: " + std::string(text));
        break;
      case FLAGS:
        if (with_kludges) message.kludges.push_back("FLAGS " + std::string(text));
        break;
      case TZUTCINFO:
        if (with_kludges) message.kludges.push_back("TZUTC: " + std::string(text));
        break;
      case FTSKLUDGE:
        if (with_kludges) message.kludges.emplace_back(text);
        break;
      case ENCLOSEDFILE:
      case ENCLOSEDFILEWALIAS:
      case ENCLOSEDFILEWCARD:
      case ENCLOSEDINDIRECTFILE:
        // Added to the bits that the caller set from the header's Attribute, so a message counts
        // as a file attach when either of the two says so.
        message.attributes |= FTS_FILE_ATTACHED;
        break;
      case ENCLOSEDFREQ:
        message.attributes |= FTS_FILE_REQUEST;
        break;
      default:
        break;
    }
    pos += len;
  }
  return true;
}

}  // namespace

// Translates bit by bit, since the two layouts give the same meaning different values. A JAM bit
// without a counterpart here is dropped, MSG_DELETED among them, so a caller has to test that one
// on the stored value.
uint16_t JamBase::fts_attributes(uint32_t a) {
  uint16_t f = 0;
  if (a & MSG_LOCAL) f |= FTS_LOCAL;
  if (a & MSG_INTRANSIT) f |= FTS_IN_TRANSIT;
  if (a & MSG_PRIVATE) f |= FTS_PRIVATE;
  if (a & MSG_READ) f |= FTS_RECEIVED;
  if (a & MSG_SENT) f |= FTS_SENT;
  if (a & MSG_KILLSENT) f |= FTS_KILL_SENT;
  if (a & MSG_HOLD) f |= FTS_HOLD;
  if (a & MSG_CRASH) f |= FTS_CRASH;
  if (a & MSG_FILEREQUEST) f |= FTS_FILE_REQUEST;
  if (a & MSG_FILEATTACH) f |= FTS_FILE_ATTACHED;
  if (a & MSG_RECEIPTREQ) f |= FTS_RECEIPT_REQUEST;
  if (a & MSG_ORPHAN) f |= FTS_ORPHAN;
  return f;
}

// Finds the three files, opens them and checks the base header's size and signature. Nothing is
// locked yet, so scan() reads and tests the header again under its lock. After a failure no handle
// stays open.
bool JamBase::open(const std::string& path, bool writable, std::string& reason) {
  close();
  path_ = path;
  writable_ = writable;
  // Tossers on hosts that keep the case of names write the extensions in
  // lower case; DOS-born ones in upper case.
  const char* ext[3] = {".jhr", ".jdt", ".jdx"};
  // The case of .jhr decides for all three names: with NETMAIL.JHR beside a netmail.jdt the base
  // is reported as incomplete. Where both cases of .jhr exist, the lower one is taken.
  if (!platform_.stat((path + ".jhr").c_str()).exists &&
      platform_.stat((path + ".JHR").c_str()).exists) {
    ext[0] = ".JHR";
    ext[1] = ".JDT";
    ext[2] = ".JDX";
  }
  jhr_ = path + ext[0];
  jdt_ = path + ext[1];
  jdx_ = path + ext[2];
  header_name_ = base_name_of(jhr_);
  const std::string* names[3] = {&jhr_, &jdt_, &jdx_};
  for (const std::string* name : names) {
    FileInfo info = platform_.stat(name->c_str());
    if (!info.exists) {
      reason = "no JAM base there (" + base_name_of(*name) + " is missing)";
      return false;
    }
    if (!info.is_regular) {
      reason = "no JAM base there (" + base_name_of(*name) + " is no file)";
      return false;
    }
  }
  // The header file alone is opened for update, because a delete and the repair of the counters
  // write nowhere else.
  jhr_fd_ = writable ? platform_.open_update(jhr_.c_str()) : platform_.open_read(jhr_.c_str());
  if (jhr_fd_ < 0 && writable) {
    reason = header_name_ + " cannot be opened for writing: " + platform_.error_reason();
    return false;
  }
  // The test above was of the name; this one is of the file that was really opened, which may have
  // changed in between.
  if (jhr_fd_ >= 0 && !platform_.stat_handle(jhr_fd_).is_regular) {
    reason = header_name_ + " is no file";
    close();
    return false;
  }
  // Each file is opened only when the one before it was, so the first negative handle in this
  // order is the one that failed, and the reason below names that file. A failed read-only open of
  // .jhr is reported there as well.
  jdt_fd_ = jhr_fd_ >= 0 ? platform_.open_read(jdt_.c_str()) : -1;
  jdx_fd_ = jdt_fd_ >= 0 ? platform_.open_read(jdx_.c_str()) : -1;
  if (jdx_fd_ < 0) {
    reason = base_name_of(jhr_fd_ < 0 ? jhr_ : jdt_fd_ < 0 ? jdt_ : jdx_) + " cannot be opened: " +
             platform_.error_reason();
    close();
    return false;
  }
  char head[8];
  if (platform_.stat_handle(jhr_fd_).size < static_cast<int64_t>(BASE_HEADER_SIZE)) {
    reason = header_name_ + " is shorter than the 1024 bytes of a JAM base header";
    close();
    return false;
  }
  if (!read_at(platform_, jhr_fd_, 0, head, sizeof head)) {
    reason = header_name_ + " cannot be read: " + platform_.error_reason();
    close();
    return false;
  }
  if (std::memcmp(head, SIGNATURE, 4) != 0) {
    reason = header_name_ + " has no JAM signature";
    close();
    return false;
  }
  return true;
}

// May be called at any time and more than once: open() begins with it and the destructor ends with
// it. The lock goes first, while its handle is still open.
void JamBase::close() {
  unlock();
  for (int* fd : {&jhr_fd_, &jdt_fd_, &jdx_fd_}) {
    if (*fd >= 0) platform_.close(*fd);
    *fd = -1;
  }
  scanned_ = false;
}

BaseResult JamBase::lock(int wait_seconds, std::string& reason) {
  // No count of locks is kept: a second lock() is granted at once, and a single unlock() releases
  // it for both.
  if (locked_) return BaseResult::OK;
  // A reader that only looks takes no lock of its own: JAM readers share the
  // base with its writers, and a read-only handle cannot hold a write lock.
  if (!writable_) return BaseResult::OK;
  int got = platform_.lock_range(jhr_fd_, 0, 1, wait_seconds);
  if (got == Platform::LOCK_BUSY) {
    reason = header_name_ + " is locked by another program";
    return BaseResult::BUSY;
  }
  if (got != 0) {
    reason = header_name_ + " cannot be locked: " + platform_.error_reason();
    return BaseResult::FAILED;
  }
  locked_ = true;
  return BaseResult::OK;
}

void JamBase::unlock() {
  if (locked_ && jhr_fd_ >= 0) platform_.unlock_range(jhr_fd_, 0, 1);
  locked_ = false;
}

BaseResult JamBase::scan(int wait_seconds, const std::function<void(const BaseMessage&)>& found,
                         std::string& reason) {
  scanned_ = false;
  repaired_ = false;
  BaseResult got = lock(wait_seconds, reason);
  if (got != BaseResult::OK) return got;
  AtScopeEnd unlock_at_end{[this] { unlock(); }};

  // Taken after the lock, so that writers who keep to it cannot change the sizes during the walk.
  // A read-only scan holds no lock and may meet a base in the middle of a change, which then shows
  // as one of the failures below.
  const int64_t jhr_size = platform_.stat_handle(jhr_fd_).size;
  const int64_t jdt_size = platform_.stat_handle(jdt_fd_).size;
  const int64_t jdx_size = platform_.stat_handle(jdx_fd_).size;
  char head[BASE_HEADER_SIZE];
  if (jhr_size < static_cast<int64_t>(BASE_HEADER_SIZE) ||
      !read_at(platform_, jhr_fd_, 0, head, sizeof head)) {
    reason = header_name_ + " is shorter than the 1024 bytes of a JAM base header";
    return BaseResult::FAILED;
  }
  if (std::memcmp(head, SIGNATURE, 4) != 0) {
    reason = header_name_ + " has no JAM signature";
    return BaseResult::FAILED;
  }
  const uint32_t mod_counter = get_le32(head + MOD_COUNTER_OFFSET);
  const uint32_t base_msg_num = get_le32(head + 20);
  const std::string index_name = base_name_of(jdx_);
  // A message number is found by its place in the index, 8 bytes for each, so a broken length
  // leaves the numbering in doubt.
  if (jdx_size % 8 != 0) {
    reason = index_name + " ends inside a record";
    return BaseResult::FAILED;
  }

  // Which header each message number names, by the header's offset: the
  // walk through .jhr meets them in that order.
  // Every record that is not blank names a header of its own, at least
  // the fixed part's 76 bytes: beyond that the index is damage, and no
  // memory is sized by the index's length.
  const uint64_t headers_room =
      static_cast<uint64_t>(jhr_size - static_cast<int64_t>(BASE_HEADER_SIZE)) / FIXED_HEADER_SIZE;
  std::vector<std::pair<uint32_t, uint32_t>> number_at;  // header offset, number
  number_at.reserve(static_cast<size_t>(std::min<uint64_t>(jdx_size / 8, headers_room)));
  uint64_t pointing_past = 0;  // the first number whose record points outside .jhr
  BlockReader index(platform_, jdx_fd_, jdx_size);
  const uint64_t records = static_cast<uint64_t>(jdx_size) / 8;
  bool in_order = true;
  uint64_t named_past = 0;
  for (uint64_t i = 0; i < records; ++i) {
    char record[8];
    if (!index.get(static_cast<int64_t>(i * 8), 8, record)) {
      reason = index_name + " cannot be read: " + platform_.error_reason();
      return BaseResult::FAILED;
    }
    uint32_t crc = get_le32(record), offset = get_le32(record + 4);
    // Blank means both halves: a record with the offset 0xffffffff but another CRC goes on and is
    // counted as pointing outside .jhr.
    if (crc == NO_RECORD && offset == NO_RECORD) continue;
    const uint64_t number = base_msg_num + i;
    // Told after the headers, so that a header file cut short is said as such.
    if (offset < BASE_HEADER_SIZE || offset >= jhr_size) {
      if (!pointing_past) pointing_past = number;
      // The walk through a long damaged index ends here once more records point outside than .jhr
      // has room for headers; the scan is bound to fail by then.
      if (++named_past > headers_room) break;
      continue;
    }
    if (number_at.size() >= headers_room) {
      reason = index_name + " names more messages than " + header_name_ + " has room for";
      return BaseResult::FAILED;
    }
    // Strictly rising offsets need no sort. Two equal ones also clear the flag, and the sort
    // leaves them side by side, where the loop after it finds them.
    in_order = in_order && (number_at.empty() || number_at.back().first < offset);
    number_at.emplace_back(offset, static_cast<uint32_t>(number));
  }
  if (!in_order) std::sort(number_at.begin(), number_at.end());
  for (size_t i = 1; i < number_at.size(); ++i) {
    if (number_at[i].first == number_at[i - 1].first) {
      reason = "two index records of " + index_name + " point to one header";
      return BaseResult::FAILED;
    }
  }
  // Both the list and the walk go up by offset, so one cursor that never turns back matches them
  // in a single pass.
  size_t next_indexed = 0;

  BlockReader headers(platform_, jhr_fd_, jhr_size);
  std::vector<BaseMessage> wanted;
  size_t indexed_seen = 0;
  uint32_t active = 0;
  int64_t pos = BASE_HEADER_SIZE;
  std::vector<char> raw;
  while (pos < jhr_size) {
    char fixed[FIXED_HEADER_SIZE];
    // A failed read and a file that ends too early are told apart, since the first speaks of the
    // disk and the second of the base.
    if (!headers.get(pos, FIXED_HEADER_SIZE, fixed)) {
      reason = headers.failed() ? header_name_ + " cannot be read: " + platform_.error_reason()
                                : header_name_ + " ends inside the header at offset " +
                                      number_text(pos);
      return BaseResult::FAILED;
    }
    if (std::memcmp(fixed, SIGNATURE, 4) != 0) {
      reason = "the header at offset " + number_text(pos) + " of " + header_name_ +
               " has no JAM signature";
      return BaseResult::FAILED;
    }
    const uint32_t subfield_len = get_le32(fixed + 8);
    // Tested before raw is sized by it, so a damaged length can neither ask for much memory nor
    // lead past the end of .jhr.
    if (subfield_len > MAX_SUBFIELD_LEN ||
        static_cast<int64_t>(subfield_len) > jhr_size - pos - static_cast<int64_t>(FIXED_HEADER_SIZE)) {
      reason = header_name_ + " ends inside the header at offset " + number_text(pos);
      return BaseResult::FAILED;
    }
    const size_t total = FIXED_HEADER_SIZE + subfield_len;
    raw.resize(total);
    if (!headers.get(pos, total, raw.data())) {
      reason = header_name_ + " cannot be read: " + platform_.error_reason();
      return BaseResult::FAILED;
    }
    const uint32_t attribute = get_le32(fixed + ATTRIBUTE_OFFSET);
    while (next_indexed < number_at.size() && number_at[next_indexed].first < pos) ++next_indexed;
    const bool indexed =
        next_indexed < number_at.size() && number_at[next_indexed].first == pos;
    // Counted for deleted messages too, because their index records stay; the total is compared
    // with the whole list after the walk.
    if (indexed) ++indexed_seen;
    if (!(attribute & MSG_DELETED) && indexed) {
      // Counts a message before the tests that may keep it from being offered, since ActiveMsgs is
      // about the base and not about what this caller wants.
      ++active;
      BaseMessage message;
      message.number = number_at[next_indexed].second;
      message.header_offset = pos;
      message.text_offset = get_le32(fixed + 60);
      message.text_length = get_le32(fixed + 64);
      message.stored_attributes = attribute;
      message.written = get_le32(fixed + 36);  // DateWritten: seconds, the writer's local time
      // Must come before read_subfields, which adds the bits for enclosed files to this value; set
      // afterwards, it would wipe them out.
      message.attributes = fts_attributes(attribute);
      if (message.text_offset + static_cast<int64_t>(message.text_length) > jdt_size) {
        reason = "the text of message " + number_text(message.number) + " lies past the end of " +
                 base_name_of(jdt_);
        return BaseResult::FAILED;
      }
      // This pass has checked all lengths, so the second one below, over the same bytes, needs no
      // test of its result.
      if (!read_subfields(raw.data() + FIXED_HEADER_SIZE, subfield_len, false, message)) {
        reason = "a subfield of message " + number_text(message.number) +
                 " runs past the end of its header";
        return BaseResult::FAILED;
      }
      // A header that calls itself by another number than the index gives
      // it is not certainly this message: it is not offered. Its kludges
      // and bytes are kept only for a message that the caller wants.
      if (get_le32(fixed + 48) == message.number && (!wanted_ || wanted_(message))) {
        read_subfields(raw.data() + FIXED_HEADER_SIZE, subfield_len, true, message);
        // The fixed part and the subfields as they were on the disk: remove() refuses a message
        // without them, and check_unchanged() compares them byte for byte.
        message.stored_header.assign(raw.data(), total);
        wanted.push_back(std::move(message));
      }
    }
    // A total is at least 76, even with no subfields, so the walk moves forward and comes to an
    // end.
    pos += static_cast<int64_t>(total);
  }
  if (pointing_past) {
    reason = "the index record of message " + number_text(pointing_past) + " points past " +
             header_name_;
    return BaseResult::FAILED;
  }
  // A record that pointed between two header starts was passed by the cursor without a match,
  // which leaves fewer matches than records.
  if (indexed_seen != number_at.size()) {
    reason = "an index record of " + index_name + " points into the middle of a header";
    return BaseResult::FAILED;
  }
  // Yielded once the base passed its checks, in the order of the numbers
  // the base gave its messages as they came, wherever a header lies.
  std::stable_sort(wanted.begin(), wanted.end(), [](const BaseMessage& a, const BaseMessage& b) {
    return a.number < b.number;
  });
  // Called with the lock still held and before the counters below are stored. Deletes belong after
  // scan() has returned: remove() called from found would release the lock at its end and have its
  // count overwritten here.
  for (const BaseMessage& message : wanted) found(message);
  mod_counter_ = mod_counter;
  active_ = active;
  scanned_ = true;
  // A delete cut short between its two writes left ActiveMsgs one too high;
  // it is set to what the headers say, as every change, with ModCounter.
  if (writable_ && get_le32(head + 12) != active) {
    char counters[8];
    put_le32(counters, mod_counter + 1);
    put_le32(counters + 4, active);
    if (write_at(platform_, jhr_fd_, MOD_COUNTER_OFFSET, counters, sizeof counters) &&
        platform_.sync(jhr_fd_)) {
      mod_counter_ = mod_counter + 1;
      repaired_ = true;
    }
  }
  return BaseResult::OK;
}

bool JamBase::read_body(const BaseMessage& message, std::string& body, std::string& reason) {
  // The length comes from the base, and the body is sized by it, so the limit is tested first.
  // Scan does not apply it: an overlong text fails here, for its own message, and not the whole
  // base.
  if (message.text_length > MAX_TEXT_LENGTH) {
    reason = "the text of message " + number_text(message.number) + " is too long";
    return false;
  }
  body.resize(message.text_length);
  if (!read_at(platform_, jdt_fd_, message.text_offset, body.data(), body.size())) {
    reason = base_name_of(jdt_) + " cannot be read: " + platform_.error_reason();
    return false;
  }
  return true;
}

// Compares the header, the index record and the text with what was read earlier, and is called
// under the lock so that the answer still holds when the delete is written. CHANGED means that the
// base now says something else, FAILED that it could not be read. As the whole header is compared,
// a raised TimesRead alone counts as a change.
BaseResult JamBase::check_unchanged(const BaseMessage& message, const std::string& body,
                                    uint32_t base_msg_num, std::string& reason) {
  const std::string changed =
      "message " + number_text(message.number) + " changed in the base while it was read";
  std::string now(message.stored_header.size(), '\0');
  // The size is tested before the read, so that a file which a pack made shorter is reported as
  // changed and not as a read error. The index and the text are treated the same way below.
  if (platform_.stat_handle(jhr_fd_).size <
      message.header_offset + static_cast<int64_t>(now.size())) {
    reason = changed;
    return BaseResult::CHANGED;
  }
  if (!read_at(platform_, jhr_fd_, message.header_offset, now.data(), now.size())) {
    reason = header_name_ + " cannot be read: " + platform_.error_reason();
    return BaseResult::FAILED;
  }
  if (now != message.stored_header) {
    reason = changed;
    return BaseResult::CHANGED;
  }
  char record[8];
  // With a BaseMsgNum of 101, message 105 has slot 4, bytes 32 to 39, and the index must be at
  // least 40 bytes long. For a number below BaseMsgNum the difference wraps, so the test that
  // follows rejects that before slot is used.
  const uint64_t slot = static_cast<uint64_t>(message.number) - base_msg_num;
  if (message.number < base_msg_num ||
      platform_.stat_handle(jdx_fd_).size < static_cast<int64_t>(slot * 8 + 8)) {
    reason = changed;
    return BaseResult::CHANGED;
  }
  if (!read_at(platform_, jdx_fd_, static_cast<int64_t>(slot * 8), record, 8)) {
    reason = base_name_of(jdx_) + " cannot be read: " + platform_.error_reason();
    return BaseResult::FAILED;
  }
  // A pack may have moved the message and left old bytes behind at the former offset, so equal
  // headers do not suffice: the index must still name this one.
  if (get_le32(record + 4) != static_cast<uint32_t>(message.header_offset)) {
    reason = changed;
    return BaseResult::CHANGED;
  }
  if (platform_.stat_handle(jdt_fd_).size < message.text_offset + message.text_length) {
    reason = changed;
    return BaseResult::CHANGED;
  }
  std::string text;
  if (!read_body(message, text, reason)) return BaseResult::FAILED;
  if (text != body) {
    reason = changed;
    return BaseResult::CHANGED;
  }
  return BaseResult::OK;
}

// Sets the deleted bit and brings the counters up to date, all under one lock and after
// check_unchanged() has agreed. The message must come from scan(), and body must be the text as
// read_body() gave it, for both are compared with the disk.
BaseResult JamBase::remove(const BaseMessage& message, const std::string& body, int wait_seconds,
                           std::string& reason) {
  if (!writable_ || message.stored_header.size() < FIXED_HEADER_SIZE) {
    reason = header_name_ + " is not open for writing";
    return BaseResult::FAILED;
  }
  BaseResult got = lock(wait_seconds, reason);
  if (got != BaseResult::OK) return got;
  AtScopeEnd unlock_at_end{[this] { unlock(); }};

  // Just long enough to take in BaseMsgNum, at bytes 20 to 23.
  char head[24];
  if (!read_at(platform_, jhr_fd_, 0, head, sizeof head) || std::memcmp(head, SIGNATURE, 4) != 0) {
    reason = header_name_ + " has no JAM signature";
    return BaseResult::FAILED;
  }
  const uint32_t mod_counter = get_le32(head + MOD_COUNTER_OFFSET);
  const uint32_t stored_active = get_le32(head + 12);
  // An equal ModCounter says that the count made by the last scan still holds; otherwise another
  // program has written since, and the number stored in the file is the better one.
  const bool as_scanned = scanned_ && mod_counter == mod_counter_;
  // The header is compared even with ModCounter unchanged: a writer that
  // forgot to raise it must not make us delete another message.
  got = check_unchanged(message, body, get_le32(head + 20), reason);
  if (got != BaseResult::OK) return got;

  uint32_t active = as_scanned ? active_ : stored_active;
  // A stored count of zero stays zero; one less would wrap to 4294967295.
  if (active > 0) --active;
  char attribute[4];
  // The other bits are kept: 0x00000005 becomes 0x80000005. The stored value is still the current
  // one, as the header was just compared in full.
  put_le32(attribute, message.stored_attributes | MSG_DELETED);
  if (!write_at(platform_, jhr_fd_, message.header_offset + ATTRIBUTE_OFFSET, attribute, 4)) {
    reason = header_name_ + " cannot be written: " + platform_.error_reason();
    return BaseResult::FAILED;
  }
  char counters[8];
  put_le32(counters, mod_counter + 1);  // wraps to zero after 0xffffffff, as it must
  put_le32(counters + 4, active);
  // ModCounter and ActiveMsgs lie side by side, at 8 and 12, so one write of 8 bytes covers both.
  // A failure here comes after the deleted bit was written, so FAILED does not say that the
  // message is still there.
  if (!write_at(platform_, jhr_fd_, MOD_COUNTER_OFFSET, counters, sizeof counters) ||
      !platform_.sync(jhr_fd_)) {
    reason = header_name_ + " cannot be written: " + platform_.error_reason();
    return BaseResult::FAILED;
  }
  // Kept in step with the file, so that the next remove() finds its ModCounter equal and can go on
  // from this count without a new scan.
  mod_counter_ = mod_counter + 1;
  active_ = active;
  scanned_ = true;
  return BaseResult::OK;
}

// Gives names such as "netmail.jhr#105", with the extension in the case that open() found.
std::string JamBase::message_name(const BaseMessage& message) const {
  return header_name_ + "#" + number_text(message.number);
}
