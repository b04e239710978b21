// jam_write.cc: a new message appended to a JAM base under the base's lock.
#include <cstdio>
#include <cstring>

#include "msgbase/base_writer.h"
#include "msgbase/jam.h"
#include "paths.h"
#include "quorvex.h"

namespace {

constexpr uint32_t NONE = 0xFFFFFFFF;
constexpr uint32_t MSG_TYPENET = 0x02000000;

// JAM's CRC-32: of the lower-cased bytes, started at all ones and not
// inverted at the end, as JAMLIB and the tossers compute it.
uint32_t jam_crc(const std::string& text) {
  uint32_t crc = 0xFFFFFFFF;
  for (char ch : text) {
    unsigned char c = fold_case(static_cast<unsigned char>(ch));
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return crc;
}

void add_subfield(std::string& out, uint16_t id, const std::string& data) {
  char head[8];
  put_le16(head, id);
  put_le16(head + 2, 0);
  put_le32(head + 4, static_cast<uint32_t>(data.size()));
  out.append(head, sizeof head);
  out += data;
}

uint32_t jam_attributes(uint16_t fts) {
  uint32_t a = MSG_TYPENET;
  if (fts & FTS_PRIVATE) a |= JamBase::MSG_PRIVATE;
  if (fts & FTS_LOCAL) a |= JamBase::MSG_LOCAL;
  if (fts & FTS_KILL_SENT) a |= JamBase::MSG_KILLSENT;
  if (fts & FTS_SENT) a |= JamBase::MSG_SENT;
  if (fts & FTS_CRASH) a |= JamBase::MSG_CRASH;
  if (fts & FTS_HOLD) a |= JamBase::MSG_HOLD;
  return a;
}

// Seconds since 1970 of a local time, as JAM keeps its dates.
uint32_t jam_date(const LocalTime& t) {
  int y = t.year, m = t.month;
  y -= m <= 2;
  int era = (y >= 0 ? y : y - 399) / 400;
  int yoe = y - era * 400;
  int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
  int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int64_t days = static_cast<int64_t>(era) * 146097 + doe - 719468;
  int64_t s = days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
  return s < 0 ? 0 : static_cast<uint32_t>(s);
}

// Puts a file back to its old size after a write that failed half-way, so
// that no reader meets half a header.
void cut_back(Platform& platform, int fd, int64_t size) {
  platform.truncate(fd, size);
  platform.sync(fd);
}

}  // namespace

std::string base_address_text(const FtnAddress& a) { return address_text(a); }

std::string base_header_path(Platform& platform, const std::string& path, bool squish) {
  const char* lower = squish ? ".sqd" : ".jhr";
  const char* upper = squish ? ".SQD" : ".JHR";
  if (!platform.stat((path + lower).c_str()).exists && platform.stat((path + upper).c_str()).exists)
    return path + upper;
  return path + lower;
}

BaseResult append_jam(Platform& platform, const std::string& path, const NewBaseMessage& message,
                      int wait_seconds, uint32_t& number, std::string& reason) {
  // The same files and the same lock as the reader's.
  std::string jhr = base_header_path(platform, path, false);
  bool upper = jhr.compare(jhr.size() - 4, 4, ".JHR") == 0;
  std::string jdt = path + (upper ? ".JDT" : ".jdt");
  std::string jdx = path + (upper ? ".JDX" : ".jdx");
  std::string header_name(file_name(jhr));
  for (const std::string* name : {&jhr, &jdt, &jdx}) {
    FileInfo info = platform.stat(name->c_str());
    if (!info.is_regular) {
      reason = "no JAM base there (" + std::string(file_name(*name)) +
               (info.exists ? " is no file)" : " is missing)");
      return BaseResult::FAILED;
    }
  }
  int fds[3] = {-1, -1, -1};
  AtScopeEnd close_all{[&] {
    for (int fd : fds)
      if (fd >= 0) platform.close(fd);
  }};
  const std::string* names[3] = {&jhr, &jdt, &jdx};
  for (int i = 0; i < 3; ++i) {
    fds[i] = platform.open_update(names[i]->c_str());
    if (fds[i] < 0) {
      reason = std::string(file_name(*names[i])) + " cannot be opened for writing: " +
               platform.error_reason();
      return BaseResult::FAILED;
    }
  }
  const int jhr_fd = fds[0], jdt_fd = fds[1], jdx_fd = fds[2];
  int got = platform.lock_range(jhr_fd, 0, 1, wait_seconds);
  if (got == Platform::LOCK_BUSY) {
    reason = header_name + " is locked by another program";
    return BaseResult::BUSY;
  }
  if (got != 0) {
    reason = header_name + " cannot be locked: " + platform.error_reason();
    return BaseResult::FAILED;
  }
  AtScopeEnd unlock{[&] { platform.unlock_range(jhr_fd, 0, 1); }};

  // What the base is now, read under the lock.
  char head[JamBase::BASE_HEADER_SIZE];
  if (!read_at(platform, jhr_fd, 0, head, sizeof head) || std::memcmp(head, "JAM", 4) != 0) {
    reason = header_name + " has no JAM signature";
    return BaseResult::FAILED;
  }
  const int64_t jhr_size = platform.stat_handle(jhr_fd).size;
  const int64_t jdt_size = platform.stat_handle(jdt_fd).size;
  const int64_t jdx_size = platform.stat_handle(jdx_fd).size;
  if (jdx_size % 8 != 0) {
    reason = std::string(file_name(jdx)) + " ends inside a record";
    return BaseResult::FAILED;
  }
  if (jhr_size > NONE || jdt_size + static_cast<int64_t>(message.text.size()) > NONE) {
    reason = header_name + " is full";
    return BaseResult::FAILED;
  }
  const uint32_t base_msg_num = get_le32(head + 20);
  number = base_msg_num + static_cast<uint32_t>(jdx_size / 8);

  std::string subfields;
  add_subfield(subfields, 0, base_address_text(message.orig));
  add_subfield(subfields, 1, base_address_text(message.dest));
  add_subfield(subfields, 2, message.from);
  add_subfield(subfields, 3, message.to);
  if (!message.msgid.empty()) add_subfield(subfields, 4, message.msgid);
  if (!message.pid.empty()) add_subfield(subfields, 7, message.pid);
  add_subfield(subfields, 6, message.subject);
  std::string header(JamBase::FIXED_HEADER_SIZE, '\0');
  char* h = header.data();
  std::memcpy(h, "JAM", 4);
  put_le16(h + 4, 1);  // Revision
  put_le32(h + 8, static_cast<uint32_t>(subfields.size()));
  put_le32(h + 16, message.msgid.empty() ? NONE : jam_crc(message.msgid));
  put_le32(h + 20, NONE);  // REPLYcrc
  put_le32(h + 36, jam_date(message.written));
  put_le32(h + 44, jam_date(message.written));  // DateProcessed
  put_le32(h + 48, number);
  // Written deleted: until its index record is there too, no program that
  // walks the headers (a pack, an index rebuild) may take it for a message.
  const uint32_t attributes = jam_attributes(message.attributes);
  put_le32(h + 52, attributes | JamBase::MSG_DELETED);
  put_le32(h + 60, static_cast<uint32_t>(jdt_size));
  put_le32(h + 64, static_cast<uint32_t>(message.text.size()));
  put_le32(h + 68, NONE);  // PasswordCRC
  header += subfields;

  if (!write_at(platform, jdt_fd, jdt_size, message.text.data(), message.text.size()) ||
      !platform.sync(jdt_fd)) {
    reason = std::string(file_name(jdt)) + " cannot be written: " + platform.error_reason();
    cut_back(platform, jdt_fd, jdt_size);
    return BaseResult::FAILED;
  }
  if (!write_at(platform, jhr_fd, jhr_size, header.data(), header.size()) ||
      !platform.sync(jhr_fd)) {
    reason = header_name + " cannot be written: " + platform.error_reason();
    cut_back(platform, jhr_fd, jhr_size);
    return BaseResult::FAILED;
  }
  char record[8];
  put_le32(record, jam_crc(message.to));
  put_le32(record + 4, static_cast<uint32_t>(jhr_size));
  if (!write_at(platform, jdx_fd, jdx_size, record, sizeof record) || !platform.sync(jdx_fd)) {
    reason = std::string(file_name(jdx)) + " cannot be written: " + platform.error_reason();
    cut_back(platform, jdx_fd, jdx_size);
    return BaseResult::FAILED;
  }
  // Now the message counts: its deleted bit goes, then ActiveMsgs and
  // ModCounter take it in. A write that fails leaves it deleted and the
  // counters as they were.
  char attribute[4], deleted[4];
  put_le32(attribute, attributes);
  put_le32(deleted, attributes | JamBase::MSG_DELETED);
  char counters[8];
  put_le32(counters, get_le32(head + 8) + 1);   // ModCounter
  put_le32(counters + 4, get_le32(head + 12) + 1);  // ActiveMsgs
  if (!write_at(platform, jhr_fd, jhr_size + 52, attribute, sizeof attribute) ||
      !write_at(platform, jhr_fd, 8, counters, sizeof counters) || !platform.sync(jhr_fd)) {
    reason = header_name + " cannot be written: " + platform.error_reason();
    write_at(platform, jhr_fd, 8, head + 8, 8);
    write_at(platform, jhr_fd, jhr_size + 52, deleted, sizeof deleted);
    platform.sync(jhr_fd);
    return BaseResult::FAILED;
  }
  return BaseResult::OK;
}
