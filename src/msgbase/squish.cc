// squish.cc: reading and deleting netmail in a Squish message base.
#include "msgbase/squish.h"

#include <cstring>

#include "message_date.h"
#include "paths.h"
#include <unordered_set>

namespace {

constexpr size_t NUM_MSG = 4, HIGH_MSG = 8, HIGH_WATER = 16, BEGIN_FRAME = 104,
                 LAST_FRAME = 108, FREE_FRAME = 112, LAST_FREE_FRAME = 116, END_FRAME = 120,
                 SZ_SQHDR = 130;
// A list reply is some kilobytes; a text beyond this is no reply of ours.
constexpr uint32_t MAX_TEXT_LENGTH = 16 * 1024 * 1024;
// Control information beyond this is damage, not kludges.
constexpr uint32_t MAX_CONTROL_LENGTH = 1024 * 1024;
constexpr size_t RECORD = SquishBase::INDEX_RECORD_SIZE;
// A frame type that MSGAPI sets while it writes a message anew in its frame.
constexpr uint16_t FRAME_UPDATE = 2;
// Records that a program may have added for messages it is still writing,
// beyond one per frame the data file holds.
constexpr uint64_t RECORDS_BEING_WRITTEN = 64;

std::string base_name_of(const std::string& path) { return std::string(file_name(path)); }

std::string number_text(uint64_t n) { return std::to_string(n); }

// A text that fills its field has no zero byte, and then the whole width is taken; a plain C
// string read would run on into the next field.
std::string fixed_text(const char* field, size_t width) {
  const void* zero = std::memchr(field, 0, width);
  return std::string(field, zero ? static_cast<size_t>(static_cast<const char*>(zero) - field)
                                 : width);
}

FtnAddress net_address(const char* p) {
  FtnAddress a;
  a.zone = get_le16(p);
  a.net = get_le16(p + 2);
  a.node = get_le16(p + 4);
  a.point = get_le16(p + 6);
  a.any_zone = false;
  return a;
}

// The ^A-led kludges of the control information, up to its zero byte.
void split_control(const char* data, size_t size, std::vector<std::string>& kludges) {
  const void* zero = std::memchr(data, 0, size);
  if (zero) size = static_cast<size_t>(static_cast<const char*>(zero) - data);
  size_t pos = 0;
  while (pos < size) {
    // Bytes before the first ^A belong to no kludge and are skipped.
    if (data[pos] != '\x01') {
      ++pos;
      continue;
    }
    size_t start = ++pos;
    while (pos < size && data[pos] != '\x01') ++pos;
    // Two ^A in a row give no empty entry: "^Aone^A^Atwo" yields "one" and "two".
    if (pos > start) kludges.emplace_back(data + start, pos - start);
  }
}

// MSGAPI's kill moves the records behind the killed one down and writes
// this one at the end, where it stays until a new message takes its place.
void put_blank_record(char* record) {
  put_le32(record, 0);
  put_le32(record + 4, 0xFFFFFFFF);
  put_le32(record + 8, 0xFFFFFFFF);
}
bool is_blank_record(const char* record) {
  return get_le32(record) == 0 && get_le32(record + 4) == 0xFFFFFFFF &&
         get_le32(record + 8) == 0xFFFFFFFF;
}

// Every record but those being written names a frame of at least its
// header: an index beyond that is damage, and nothing is sized by it.
bool index_fits(int64_t sqi_size, int64_t sqd_size) {
  const uint64_t frames =
      sqd_size > static_cast<int64_t>(SquishBase::BASE_HEADER_SIZE)
          ? static_cast<uint64_t>(sqd_size - static_cast<int64_t>(SquishBase::BASE_HEADER_SIZE)) /
                SquishBase::FRAME_HEADER_SIZE
          : 0;
  return static_cast<uint64_t>(sqi_size) / RECORD <= frames + RECORDS_BEING_WRITTEN;
}

// A message's stored header without its frame's links: a delete of a
// neighbour rewrites them, and they are checked on their own.
void forget_links(char* frame) {
  put_le32(frame + 4, 0);
  put_le32(frame + 8, 0);
}

}  // namespace

bool SquishBase::open(const std::string& path, bool writable, std::string& reason) {
  close();
  writable_ = writable;
  broken_ = false;
  deleted_.clear();
  const char* ext[2] = {".sqd", ".sqi"};
  if (!platform_.stat((path + ".sqd").c_str()).exists &&
      platform_.stat((path + ".SQD").c_str()).exists) {
    ext[0] = ".SQD";
    ext[1] = ".SQI";
  }
  sqd_ = path + ext[0];
  sqi_ = path + ext[1];
  data_name_ = base_name_of(sqd_);
  for (const std::string* name : {&sqd_, &sqi_}) {
    FileInfo info = platform_.stat(name->c_str());
    if (!info.exists) {
      reason = "no Squish base there (" + base_name_of(*name) + " is missing)";
      return false;
    }
    if (!info.is_regular) {
      reason = "no Squish base there (" + base_name_of(*name) + " is no file)";
      return false;
    }
  }
  sqd_fd_ = writable ? platform_.open_update(sqd_.c_str()) : platform_.open_read(sqd_.c_str());
  if (sqd_fd_ < 0 && writable) {
    reason = data_name_ + " cannot be opened for writing: " + platform_.error_reason();
    return false;
  }
  if (sqd_fd_ >= 0 && !platform_.stat_handle(sqd_fd_).is_regular) {
    reason = data_name_ + " is no file";
    close();
    return false;
  }
  if (sqd_fd_ >= 0)
    sqi_fd_ = writable ? platform_.open_update(sqi_.c_str()) : platform_.open_read(sqi_.c_str());
  if (sqd_fd_ < 0 || sqi_fd_ < 0) {
    reason = base_name_of(sqd_fd_ < 0 ? sqd_ : sqi_) + " cannot be opened" +
             (writable ? " for writing: " : ": ") + platform_.error_reason();
    close();
    return false;
  }
  char head[BASE_HEADER_SIZE];
  if (platform_.stat_handle(sqd_fd_).size < static_cast<int64_t>(BASE_HEADER_SIZE) ||
      !read_at(platform_, sqd_fd_, 0, head, sizeof head)) {
    reason = data_name_ + " is shorter than the 256 bytes of a Squish base header";
    close();
    return false;
  }
  if (get_le16(head) != BASE_HEADER_SIZE || get_le16(head + SZ_SQHDR) != FRAME_HEADER_SIZE) {
    reason = data_name_ + " has no Squish base header";
    close();
    return false;
  }
  return true;
}

// The lock is let go first, since unlock needs the .sqd handle. Setting the handles to -1 makes a
// second call harmless.
void SquishBase::close() {
  unlock();
  for (int* fd : {&sqd_fd_, &sqi_fd_}) {
    if (*fd >= 0) platform_.close(*fd);
    *fd = -1;
  }
}

BaseResult SquishBase::lock(int wait_seconds, std::string& reason) {
  if (locked_ || !writable_) return BaseResult::OK;
  int got = platform_.lock_range(sqd_fd_, 0, 1, wait_seconds);
  if (got == Platform::LOCK_BUSY) {
    reason = data_name_ + " is locked by another program";
    return BaseResult::BUSY;
  }
  if (got != 0) {
    reason = data_name_ + " cannot be locked: " + platform_.error_reason();
    return BaseResult::FAILED;
  }
  locked_ = true;
  return BaseResult::OK;
}

// Does nothing without a lock, so the end of a scan or delete and a later close may both call it.
void SquishBase::unlock() {
  if (locked_ && sqd_fd_ >= 0) platform_.unlock_range(sqd_fd_, 0, 1);
  locked_ = false;
}

// False stands for an offset inside the base header, a failed read or a wrong frame id alike. The
// type and the links are left for the caller to judge, since message and free frames are both read
// here.
bool SquishBase::read_frame(uint32_t offset, Frame& frame) {
  char raw[FRAME_HEADER_SIZE];
  if (offset < BASE_HEADER_SIZE || !read_at(platform_, sqd_fd_, offset, raw, sizeof raw) ||
      get_le32(raw) != FRAME_ID)
    return false;
  frame.next = get_le32(raw + 4);
  frame.prev = get_le32(raw + 8);
  frame.frame_length = get_le32(raw + 12);
  frame.msg_length = get_le32(raw + 16);
  frame.clen = get_le32(raw + 20);
  frame.type = get_le16(raw + 24);
  return true;
}

// Used to change one link of a frame in place: next is at the frame's offset + 4, prev at + 8.
bool SquishBase::write_u32(int fd, int64_t offset, uint32_t value) {
  char raw[4];
  put_le32(raw, value);
  return write_at(platform_, fd, offset, raw, 4);
}

BaseResult SquishBase::scan(int wait_seconds, const std::function<void(const BaseMessage&)>& found,
                            std::string& reason) {
  repaired_ = false;
  deleted_.clear();
  BaseResult got = lock(wait_seconds, reason);
  if (got != BaseResult::OK) return got;
  AtScopeEnd unlock_at_end{[this] { unlock(); }};
  std::vector<BaseMessage> messages;
  got = scan_locked(messages, reason);
  if (got == BaseResult::FAILED && writable_ && finish_cut_delete()) {
    repaired_ = true;
    messages.clear();
    got = scan_locked(messages, reason);
  }
  if (got == BaseResult::OK)
    for (const BaseMessage& message : messages) found(message);
  return got;
}

bool SquishBase::finish_cut_delete() {
  const int64_t sqd_size = platform_.stat_handle(sqd_fd_).size;
  const int64_t sqi_size = platform_.stat_handle(sqi_fd_).size;
  char head[BASE_HEADER_SIZE];
  if (!read_at(platform_, sqd_fd_, 0, head, sizeof head) || get_le16(head) != BASE_HEADER_SIZE ||
      get_le32(head + END_FRAME) > sqd_size || sqi_size % RECORD != 0 ||
      !index_fits(sqi_size, sqd_size))
    return false;
  // The forward chain, which every step of a delete keeps whole.
  struct Link {
    uint32_t offset, next, prev, umsgid;
  };
  std::vector<Link> chain;
  std::unordered_set<uint32_t> seen;
  for (uint32_t offset = get_le32(head + BEGIN_FRAME); offset;) {
    char raw[FRAME_HEADER_SIZE + XMSG_SIZE];
    if (!seen.insert(offset).second || offset < BASE_HEADER_SIZE ||
        !read_at(platform_, sqd_fd_, offset, raw, sizeof raw) || get_le32(raw) != FRAME_ID ||
        get_le16(raw + 24) != FRAME_NORMAL || get_le32(raw + 16) < XMSG_SIZE ||
        get_le32(raw + 16) > get_le32(raw + 12) ||
        static_cast<int64_t>(get_le32(raw + 12)) > sqd_size - offset - 28)
      return false;
    chain.push_back({offset, get_le32(raw + 4), get_le32(raw + 8),
                     get_le32(raw + FRAME_HEADER_SIZE + 214)});
    offset = get_le32(raw + 4);
  }
  // The index: the chain's records in its order, but for at most one, then
  // blank records. A delete cut short while it moved the records down left
  // one of them twice, side by side, and maybe its blank written in part
  // (a record that names no frame).
  std::string records(static_cast<size_t>(sqi_size), '\0');
  if (!read_at(platform_, sqi_fd_, 0, records.data(), records.size())) return false;
  const size_t slots = records.size() / RECORD;
  size_t count = slots;
  while (count > 0 && get_le32(records.data() + (count - 1) * RECORD) == 0) {
    // A message that MSGAPI is writing meanwhile: its record has its
    // UMSGID and no hash yet, and is not ours to put right.
    const char* r = records.data() + (count - 1) * RECORD;
    if (!is_blank_record(r) && get_le32(r + 8) == 0xFFFFFFFF) return false;
    --count;
  }
  std::vector<const char*> named;
  for (size_t i = 0; i < count; ++i) {
    const char* r = records.data() + i * RECORD;
    if (i > 0 && named.size() == i && std::memcmp(r, r - RECORD, RECORD) == 0) continue;
    named.push_back(r);
  }
  std::vector<size_t> missing;
  size_t at = 0;
  for (const char* r : named) {
    while (at < chain.size() &&
           (chain[at].offset != get_le32(r) || chain[at].umsgid != get_le32(r + 4)))
      missing.push_back(at++);
    if (at == chain.size()) return false;
    ++at;
  }
  while (at < chain.size()) missing.push_back(at++);
  if (missing.size() > 1) return false;
  uint32_t killed = 0;
  if (!missing.empty()) {
    const Link& k = chain[missing.front()];
    char raw[FRAME_HEADER_SIZE];
    if (!read_at(platform_, sqd_fd_, k.offset, raw, sizeof raw)) return false;
    BaseMessage message;
    message.header_offset = k.offset;
    message.unique_id = k.umsgid;
    // The control length is the file's word: bounded before it sizes memory.
    if (get_le32(raw + 20) > MAX_CONTROL_LENGTH) return false;
    message.stored_header.resize(FRAME_HEADER_SIZE + XMSG_SIZE + get_le32(raw + 20));
    if (!read_at(platform_, sqd_fd_, k.offset, message.stored_header.data(),
                 message.stored_header.size()))
      return false;
    forget_links(message.stored_header.data());
    if (!handed_over_ || !handed_over_(message)) return false;
    killed = k.offset;
    chain.erase(chain.begin() + static_cast<std::ptrdiff_t>(missing.front()));
  }
  // The free chain, forward, apart from the message chain.
  std::vector<uint32_t> free_chain;
  for (uint32_t offset = get_le32(head + FREE_FRAME); offset;) {
    Frame frame;
    if (offset == killed || !seen.insert(offset).second || !read_frame(offset, frame) ||
        frame.type != FRAME_FREE)
      return false;
    free_chain.push_back(offset);
    offset = frame.next;
  }
  // Frames on neither chain: a delete cut short between taking a frame out
  // of the message chain and putting it into the free chain left it there.
  // The frames lie one after another from the base header to end_frame;
  // where they do, each such frame goes into the free chain too.
  std::vector<uint32_t> to_free;
  if (killed) to_free.push_back(killed);
  {
    BlockReader data(platform_, sqd_fd_, sqd_size);
    const int64_t end = get_le32(head + END_FRAME);
    std::vector<uint32_t> lost;
    int64_t at = BASE_HEADER_SIZE;
    char frame[FRAME_HEADER_SIZE];
    while (at < end && data.get(at, FRAME_HEADER_SIZE, frame) && get_le32(frame) == FRAME_ID) {
      if (!seen.count(static_cast<uint32_t>(at))) lost.push_back(static_cast<uint32_t>(at));
      at += static_cast<int64_t>(FRAME_HEADER_SIZE) + get_le32(frame + 12);
    }
    if (at == end) to_free.insert(to_free.end(), lost.begin(), lost.end());
  }

  // Everything was read: now the writes, each setting what the chain says.
  // The index keeps its length, blank records behind the messages', as
  // MSGAPI's kill leaves it.
  std::string index;
  for (const char* r : named)
    if (get_le32(r) != killed) index.append(r, RECORD);
  while (index.size() < slots * RECORD) {
    char blank[RECORD];
    put_blank_record(blank);
    index.append(blank, RECORD);
  }
  bool ok = write_at(platform_, sqi_fd_, 0, index.data(), index.size());
  for (size_t i = 0; ok && i < chain.size(); ++i) {
    const uint32_t prev = i ? chain[i - 1].offset : 0;
    const uint32_t next = i + 1 < chain.size() ? chain[i + 1].offset : 0;
    if (chain[i].prev != prev) ok = write_u32(sqd_fd_, chain[i].offset + 8, prev);
    if (ok && chain[i].next != next) ok = write_u32(sqd_fd_, chain[i].offset + 4, next);
  }
  for (size_t i = 0; ok && i < to_free.size(); ++i) {
    char frame[FRAME_HEADER_SIZE];
    ok = read_at(platform_, sqd_fd_, to_free[i], frame, sizeof frame);
    put_le32(frame + 4, 0);
    put_le32(frame + 8, free_chain.empty() ? 0 : free_chain.back());
    put_le16(frame + 24, FRAME_FREE);
    ok = ok && write_at(platform_, sqd_fd_, to_free[i], frame, sizeof frame);
    if (ok && !free_chain.empty()) ok = write_u32(sqd_fd_, free_chain.back() + 4, to_free[i]);
    free_chain.push_back(to_free[i]);
  }
  for (size_t i = 0; ok && i < free_chain.size(); ++i) {
    Frame frame;
    const uint32_t prev = i ? free_chain[i - 1] : 0;
    ok = read_frame(free_chain[i], frame);
    if (ok && frame.prev != prev) ok = write_u32(sqd_fd_, free_chain[i] + 8, prev);
  }
  const uint32_t messages = static_cast<uint32_t>(chain.size());
  put_le32(head + BEGIN_FRAME, chain.empty() ? 0 : chain.front().offset);
  put_le32(head + LAST_FRAME, chain.empty() ? 0 : chain.back().offset);
  put_le32(head + FREE_FRAME, free_chain.empty() ? 0 : free_chain.front());
  put_le32(head + LAST_FREE_FRAME, free_chain.empty() ? 0 : free_chain.back());
  put_le32(head + NUM_MSG, messages);
  put_le32(head + HIGH_MSG, messages);
  if (get_le32(head + HIGH_WATER) > messages) put_le32(head + HIGH_WATER, messages);
  return ok && write_at(platform_, sqd_fd_, 0, head, sizeof head) && platform_.sync(sqi_fd_) &&
         platform_.sync(sqd_fd_);
}

BaseResult SquishBase::scan_locked(std::vector<BaseMessage>& found, std::string& reason) {
  const int64_t sqd_size = platform_.stat_handle(sqd_fd_).size;
  const int64_t sqi_size = platform_.stat_handle(sqi_fd_).size;
  const std::string index_name = base_name_of(sqi_);
  char head[BASE_HEADER_SIZE];
  if (sqd_size < static_cast<int64_t>(BASE_HEADER_SIZE) ||
      !read_at(platform_, sqd_fd_, 0, head, sizeof head)) {
    reason = data_name_ + " is shorter than the 256 bytes of a Squish base header";
    return BaseResult::FAILED;
  }
  if (get_le16(head) != BASE_HEADER_SIZE || get_le16(head + SZ_SQHDR) != FRAME_HEADER_SIZE) {
    reason = data_name_ + " has no Squish base header";
    return BaseResult::FAILED;
  }
  const uint32_t num_msg = get_le32(head + NUM_MSG);
  if (get_le32(head + END_FRAME) > sqd_size) {
    reason = data_name_ + " is shorter than its base header says";
    return BaseResult::FAILED;
  }
  if (sqi_size % INDEX_RECORD_SIZE != 0) {
    reason = index_name + " ends inside a record";
    return BaseResult::FAILED;
  }
  const uint64_t slots = static_cast<uint64_t>(sqi_size) / INDEX_RECORD_SIZE;
  if (!index_fits(sqi_size, sqd_size)) {
    reason = index_name + " has " + number_text(slots) + " records, far more than the frames " +
             data_name_ + " has room for";
    return BaseResult::FAILED;
  }
  if (slots < num_msg) {
    reason = index_name + " has " + number_text(slots) + " records for the " +
             number_text(num_msg) + " messages of " + data_name_;
    return BaseResult::FAILED;
  }
  BlockReader index(platform_, sqi_fd_, sqi_size);
  BlockReader data(platform_, sqd_fd_, sqd_size);

  // The message chain, forward; it must meet the index record by record.
  std::unordered_set<uint32_t> seen;
  uint32_t offset = get_le32(head + BEGIN_FRAME), prev = 0;
  uint32_t count = 0;
  std::vector<char> raw;
  while (offset != 0) {
    if (!seen.insert(offset).second) {
      reason = "the message chain of " + data_name_ + " runs in a loop";
      return BaseResult::FAILED;
    }
    char frame[FRAME_HEADER_SIZE];
    if (offset < BASE_HEADER_SIZE || !data.get(offset, FRAME_HEADER_SIZE, frame)) {
      reason = "a frame of the message chain lies past the end of " + data_name_;
      return BaseResult::FAILED;
    }
    const std::string where = " at offset " + number_text(offset) + " of " + data_name_;
    if (get_le32(frame) != FRAME_ID) {
      reason = "the frame" + where + " has no Squish frame id";
      return BaseResult::FAILED;
    }
    const uint32_t next = get_le32(frame + 4), frame_length = get_le32(frame + 12),
                   msg_length = get_le32(frame + 16), clen = get_le32(frame + 20);
    if (get_le16(frame + 24) == FRAME_UPDATE) {
      reason = "message " + number_text(count + 1) + " of " + data_name_ +
               " is being written by another program";
      return BaseResult::BUSY;
    }
    if (get_le16(frame + 24) != FRAME_NORMAL) {
      reason = "the message chain holds the free frame" + where;
      return BaseResult::FAILED;
    }
    if (get_le32(frame + 8) != prev) {
      reason = "the message chain's links disagree at the frame" + where;
      return BaseResult::FAILED;
    }
    if (msg_length < XMSG_SIZE || msg_length > frame_length || clen > msg_length - XMSG_SIZE ||
        clen > MAX_CONTROL_LENGTH ||
        static_cast<int64_t>(frame_length) > sqd_size - offset - static_cast<int64_t>(FRAME_HEADER_SIZE)) {
      reason = "the frame" + where + " does not fit its lengths";
      return BaseResult::FAILED;
    }
    char record[INDEX_RECORD_SIZE];
    if (count >= num_msg || !index.get(static_cast<int64_t>(count) * INDEX_RECORD_SIZE,
                                       INDEX_RECORD_SIZE, record)) {
      reason = "the message chain of " + data_name_ + " is longer than its " +
               number_text(num_msg) + " messages";
      return BaseResult::FAILED;
    }
    const size_t stored = FRAME_HEADER_SIZE + XMSG_SIZE + clen;
    raw.resize(stored);
    if (!data.get(offset, stored, raw.data())) {
      reason = data_name_ + " cannot be read: " + platform_.error_reason();
      return BaseResult::FAILED;
    }
    const char* xmsg = raw.data() + FRAME_HEADER_SIZE;
    if (get_le32(record) != offset || get_le32(record + 4) != get_le32(xmsg + 214)) {
      reason = "the index " + index_name + " does not match the message chain at message " +
               number_text(count + 1);
      return BaseResult::FAILED;
    }
    ++count;
    BaseMessage message;
    message.number = count;
    message.header_offset = offset;
    message.stored_attributes = get_le32(xmsg);
    message.attributes = static_cast<uint16_t>(message.stored_attributes & 0xFFFF);
    message.from = fixed_text(xmsg + 4, 36);
    message.to = fixed_text(xmsg + 40, 36);
    message.subject = fixed_text(xmsg + 76, 72);
    message.orig = net_address(xmsg + 148);
    message.dest = net_address(xmsg + 156);
    message.unique_id = get_le32(xmsg + 214);
    message.written = dos_stamp_seconds(get_le16(xmsg + 164), get_le16(xmsg + 166));
    split_control(xmsg + XMSG_SIZE, clen, message.kludges);
    message.text_offset = static_cast<int64_t>(offset) + static_cast<int64_t>(stored);
    message.text_length = msg_length - XMSG_SIZE - clen;
    message.stored_header.assign(raw.data(), stored);
    forget_links(message.stored_header.data());
    if (!wanted_ || wanted_(message)) found.push_back(std::move(message));
    prev = offset;
    offset = next;
  }
  if (count != num_msg) {
    // MSGAPI numbers a new message and gives it a record without a frame,
    // but with its UMSGID, before it lets go of the lock to write it; a
    // blank record there is a delete's, cut short.
    bool being_written = true;
    for (uint32_t i = count; being_written && i < num_msg; ++i) {
      char record[INDEX_RECORD_SIZE];
      being_written = index.get(static_cast<int64_t>(i) * INDEX_RECORD_SIZE, INDEX_RECORD_SIZE,
                                record) &&
                      get_le32(record) == 0 && !is_blank_record(record);
    }
    if (being_written) {
      reason = "message " + number_text(count + 1) + " of " + data_name_ +
               " is being written by another program";
      return BaseResult::BUSY;
    }
    reason = "the message chain of " + data_name_ + " holds " + number_text(count) +
             " of its " + number_text(num_msg) + " messages";
    return BaseResult::FAILED;
  }
  // Past the messages' records, the blank ones that MSGAPI's kill leaves.
  for (uint64_t i = num_msg; i < slots; ++i) {
    char record[INDEX_RECORD_SIZE];
    if (!index.get(static_cast<int64_t>(i * INDEX_RECORD_SIZE), INDEX_RECORD_SIZE, record)) {
      reason = index_name + " cannot be read: " + platform_.error_reason();
      return BaseResult::FAILED;
    }
    if (!is_blank_record(record)) {
      reason = "record " + number_text(i + 1) + " of " + index_name + " lies past the " +
               number_text(num_msg) + " messages of " + data_name_ + " and is not blank";
      return BaseResult::FAILED;
    }
  }
  if (prev != get_le32(head + LAST_FRAME)) {
    reason = "the message chain of " + data_name_ + " does not end at its last frame";
    return BaseResult::FAILED;
  }

  // The free chain, which a delete appends to.
  offset = get_le32(head + FREE_FRAME);
  prev = 0;
  while (offset != 0) {
    if (!seen.insert(offset).second) {
      reason = "the free chain of " + data_name_ + " runs in a loop";
      return BaseResult::FAILED;
    }
    char frame[FRAME_HEADER_SIZE];
    if (offset < BASE_HEADER_SIZE || !data.get(offset, FRAME_HEADER_SIZE, frame) ||
        get_le32(frame) != FRAME_ID || get_le16(frame + 24) != FRAME_FREE ||
        get_le32(frame + 8) != prev) {
      reason = "the free chain of " + data_name_ + " is broken at offset " + number_text(offset);
      return BaseResult::FAILED;
    }
    prev = offset;
    offset = get_le32(frame + 4);
  }
  if (prev != get_le32(head + LAST_FREE_FRAME)) {
    reason = "the free chain of " + data_name_ + " does not end at its last free frame";
    return BaseResult::FAILED;
  }
  return BaseResult::OK;
}

bool SquishBase::read_body(const BaseMessage& message, std::string& body, std::string& reason) {
  if (message.text_length > MAX_TEXT_LENGTH) {
    reason = "the text of message " + number_text(message.number) + " is too long";
    return false;
  }
  body.resize(message.text_length);
  if (!read_at(platform_, sqd_fd_, message.text_offset, body.data(), body.size())) {
    reason = data_name_ + " cannot be read: " + platform_.error_reason();
    return false;
  }
  return true;
}

BaseResult SquishBase::remove(const BaseMessage& message, const std::string& body, int wait_seconds,
                              std::string& reason) {
  if (!writable_ || message.stored_header.size() < FRAME_HEADER_SIZE + XMSG_SIZE) {
    reason = data_name_ + " is not open for writing";
    return BaseResult::FAILED;
  }
  // What a delete cut short left is put right by the next run's scan, not
  // by more deletes on top of it.
  if (broken_) {
    reason = "a delete in " + data_name_ + " failed earlier in this run";
    return BaseResult::FAILED;
  }
  BaseResult got = lock(wait_seconds, reason);
  if (got != BaseResult::OK) return got;
  AtScopeEnd unlock_at_end{[this] { unlock(); }};

  const std::string index_name = base_name_of(sqi_);
  const std::string changed =
      "message " + number_text(message.number) + " changed in the base while it was read";
  const std::string damaged = "the chains of " + data_name_ + " are damaged around message " +
                              number_text(message.number);
  char head[BASE_HEADER_SIZE];
  if (!read_at(platform_, sqd_fd_, 0, head, sizeof head) || get_le16(head) != BASE_HEADER_SIZE) {
    reason = data_name_ + " has no Squish base header";
    return BaseResult::FAILED;
  }
  const uint32_t num_msg = get_le32(head + NUM_MSG);
  const int64_t sqi_size = platform_.stat_handle(sqi_fd_).size;
  if (sqi_size % INDEX_RECORD_SIZE != 0 ||
      !index_fits(sqi_size, platform_.stat_handle(sqd_fd_).size) ||
      static_cast<uint64_t>(sqi_size) / INDEX_RECORD_SIZE < num_msg) {
    reason = index_name + " has " + number_text(sqi_size / INDEX_RECORD_SIZE) +
             " records for the " + number_text(num_msg) + " messages of " + data_name_;
    return BaseResult::FAILED;
  }
  // The record is where the scan found it, less this run's deletes before
  // it; elsewhere only when another program changed the base since.
  const uint32_t offset = static_cast<uint32_t>(message.header_offset);
  auto names_it = [&](const char* r) {
    return get_le32(r) == offset && get_le32(r + 4) == message.unique_id;
  };
  uint32_t position = message.number - 1;
  for (uint32_t number : deleted_) position -= number < message.number ? 1 : 0;
  char record[INDEX_RECORD_SIZE];
  if (position >= num_msg ||
      !read_at(platform_, sqi_fd_, static_cast<int64_t>(position) * INDEX_RECORD_SIZE, record,
               sizeof record) ||
      !names_it(record)) {
    BlockReader index(platform_, sqi_fd_, sqi_size);
    for (position = 0; position < num_msg; ++position)
      if (!index.get(static_cast<int64_t>(position) * INDEX_RECORD_SIZE, INDEX_RECORD_SIZE,
                     record) ||
          names_it(record))
        break;
    if (index.failed()) {
      reason = index_name + " cannot be read: " + platform_.error_reason();
      return BaseResult::FAILED;
    }
  }
  if (position == num_msg ||
      platform_.stat_handle(sqd_fd_).size < message.text_offset + message.text_length) {
    reason = changed;
    return BaseResult::CHANGED;
  }
  // The records behind it, moved down by one, and a blank one at the end.
  std::string tail(static_cast<size_t>(num_msg - position) * INDEX_RECORD_SIZE, '\0');
  if (!read_at(platform_, sqi_fd_, static_cast<int64_t>(position + 1) * INDEX_RECORD_SIZE,
               tail.data(), tail.size() - INDEX_RECORD_SIZE)) {
    reason = index_name + " cannot be read: " + platform_.error_reason();
    return BaseResult::FAILED;
  }
  // A message that MSGAPI numbered since and is writing has a record that
  // its writer will fill at that place: the records are not moved under it.
  for (size_t at = 0; at + INDEX_RECORD_SIZE < tail.size(); at += INDEX_RECORD_SIZE) {
    if (get_le32(tail.data() + at) == 0) {
      reason = "message " + number_text(position + 2 + at / INDEX_RECORD_SIZE) + " of " +
               data_name_ + " is being written by another program";
      return BaseResult::BUSY;
    }
  }
  put_blank_record(tail.data() + tail.size() - INDEX_RECORD_SIZE);
  std::string now(message.stored_header.size(), '\0');
  std::string text;
  if (!read_at(platform_, sqd_fd_, offset, now.data(), now.size())) {
    reason = data_name_ + " cannot be read: " + platform_.error_reason();
    return BaseResult::FAILED;
  }
  if (!read_body(message, text, reason)) return BaseResult::FAILED;
  // The stored header starts with the frame's, checked to be a message's.
  Frame killed;
  killed.prev = get_le32(now.data() + 8);
  killed.next = get_le32(now.data() + 4);
  // The links are another program's change only where the neighbours do
  // not name this frame, which is checked below.
  forget_links(now.data());
  if (now != message.stored_header || text != body) {
    reason = changed;
    return BaseResult::CHANGED;
  }
  // The neighbours must name this frame, or the links are not what we change.
  Frame neighbour;
  if (killed.prev ? !read_frame(killed.prev, neighbour) || neighbour.next != offset ||
                        neighbour.type != FRAME_NORMAL
                  : get_le32(head + BEGIN_FRAME) != offset) {
    reason = damaged;
    return BaseResult::FAILED;
  }
  if (killed.next ? !read_frame(killed.next, neighbour) || neighbour.prev != offset ||
                        neighbour.type != FRAME_NORMAL
                  : get_le32(head + LAST_FRAME) != offset) {
    reason = damaged;
    return BaseResult::FAILED;
  }
  const uint32_t last_free = get_le32(head + LAST_FREE_FRAME);
  if (last_free ? !read_frame(last_free, neighbour) || neighbour.type != FRAME_FREE ||
                      neighbour.next != 0
                : get_le32(head + FREE_FRAME) != 0) {
    reason = damaged;
    return BaseResult::FAILED;
  }

  // A write that fails half-way leaves the delete cut short: it is finished
  // at once from what was written, where that is whole, as a later scan
  // would. The message is gone once the index no longer names it. Either
  // way the base gets no more deletes in this run.
  auto finish = [&](const std::string& why) {
    broken_ = true;
    auto handed_over = std::move(handed_over_);
    handed_over_ = [offset](const BaseMessage& m) { return m.header_offset == offset; };
    bool finished = finish_cut_delete();
    handed_over_ = std::move(handed_over);
    const int64_t size = platform_.stat_handle(sqi_fd_).size;
    BlockReader index(platform_, sqi_fd_, size);
    bool named = !finished;
    for (int64_t at = 0; !named && at + static_cast<int64_t>(INDEX_RECORD_SIZE) <= size;
         at += INDEX_RECORD_SIZE)
      named = !index.get(at, INDEX_RECORD_SIZE, record) || names_it(record);
    if (!named) return BaseResult::OK;
    reason = why;
    return BaseResult::FAILED;
  };
  // 1. The index record goes, in one write as MSGAPI's kill does it: no
  // reader finds the message from here on.
  if (!write_at(platform_, sqi_fd_, static_cast<int64_t>(position) * INDEX_RECORD_SIZE,
                tail.data(), tail.size()))
    return finish(index_name + " cannot be written: " + platform_.error_reason());
  // 2. The message chain goes round the frame.
  bool ok = true;
  if (killed.prev) {
    ok = write_u32(sqd_fd_, static_cast<int64_t>(killed.prev) + 4, killed.next);
  } else {
    put_le32(head + BEGIN_FRAME, killed.next);
    ok = write_at(platform_, sqd_fd_, 0, head, sizeof head);
  }
  if (ok && killed.next) {
    ok = write_u32(sqd_fd_, static_cast<int64_t>(killed.next) + 8, killed.prev);
  } else if (ok) {
    put_le32(head + LAST_FRAME, killed.prev);
    ok = write_at(platform_, sqd_fd_, 0, head, sizeof head);
  }
  // 3. The frame becomes the free chain's last.
  if (ok) {
    char frame[FRAME_HEADER_SIZE];
    std::memcpy(frame, message.stored_header.data(), FRAME_HEADER_SIZE);
    put_le32(frame + 4, 0);
    put_le32(frame + 8, last_free);
    put_le16(frame + 24, FRAME_FREE);
    ok = write_at(platform_, sqd_fd_, offset, frame, sizeof frame);
  }
  if (ok && last_free) {
    ok = write_u32(sqd_fd_, static_cast<int64_t>(last_free) + 4, offset);
  } else if (ok) {
    put_le32(head + FREE_FRAME, offset);
  }
  // 4. The counts.
  if (ok) {
    put_le32(head + LAST_FREE_FRAME, offset);
    put_le32(head + NUM_MSG, num_msg - 1);
    put_le32(head + HIGH_MSG, num_msg - 1);
    const uint32_t high_water = get_le32(head + HIGH_WATER);
    if (high_water >= position + 1 && high_water > 0) put_le32(head + HIGH_WATER, high_water - 1);
    ok = write_at(platform_, sqd_fd_, 0, head, sizeof head);
  }
  if (!ok || !platform_.sync(sqi_fd_) || !platform_.sync(sqd_fd_))
    return finish(data_name_ + " cannot be written: " + platform_.error_reason());
  deleted_.push_back(message.number);
  return BaseResult::OK;
}

// The number is the one from the scan that gave the message, so after later deletes the same name
// may stand for another message.
std::string SquishBase::message_name(const BaseMessage& message) const {
  return data_name_ + "#" + number_text(message.number);
}
