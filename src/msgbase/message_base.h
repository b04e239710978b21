// message_base.h: what the harvest reads of a message kept in a JAM or Squish base.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "address.h"
#include "message.h"
#include "platform.h"

// Reads "ZONE:NET/NODE[.POINT][@DOMAIN]"; false for anything else.
// A base stores an address with its zone and point: any_zone stays true
// where it gave none that could be read.
bool parse_base_address(const char* text, size_t len, FtnAddress& address);

// FTS-0001's attribute bits, which the harvest's tests are written in, are
// message.h's.

// One message of a base that is not deleted, as its header tells it.
struct BaseMessage {
  uint32_t number = 0;  // the number the base gives it now
  std::string from, to, subject;
  FtnAddress orig, dest;
  uint32_t stored_attributes = 0;  // the base's own bits
  uint16_t attributes = 0;         // the same in FTS-0001's bits
  // Control lines that the base keeps beside the text, without their ^A.
  std::vector<std::string> kludges;

  // Where the message is, and the bytes of its header as read: a delete
  // goes ahead only while they are still there, unchanged.
  int64_t header_offset = 0;
  int64_t text_offset = 0;
  uint32_t text_length = 0;
  uint32_t unique_id = 0;  // Squish's UMSGID
  // When it was written, as message_date.h counts it; 0 where unknown.
  int64_t written = 0;
  std::string stored_header;
};

enum class BaseResult {
  OK,
  BUSY,     // another program kept the base's lock for the whole wait
  CHANGED,  // the message is no longer where and as it was read
  FAILED,   // the base is damaged or could not be read or written
};

// A message base of one kind. Reasons are short texts without the base's
// path, for a line of the form "Can't read PATH: REASON".
class MessageBase {
 public:
  virtual ~MessageBase() = default;
  // Opens the base at path (without extension), for deletes too when
  // writable; false, with the reason, when it is missing or not of its kind.
  virtual bool open(const std::string& path, bool writable, std::string& reason) = 0;
  // Under the base's lock, waited for up to wait_seconds, reads every header
  // and checks the base's structure; calls found for each message that is
  // not deleted, in the base's order. Nothing is yielded from a base that
  // fails its checks.
  virtual BaseResult scan(int wait_seconds, const std::function<void(const BaseMessage&)>& found,
                          std::string& reason) = 0;
  // The message's text as stored.
  virtual bool read_body(const BaseMessage& message, std::string& body, std::string& reason) = 0;
  // Deletes the message the way the format defines it, under the base's
  // lock, once its header and body are found as they were read.
  virtual BaseResult remove(const BaseMessage& message, const std::string& body, int wait_seconds,
                            std::string& reason) = 0;
  // The base's header file (.jhr, .sqd) as opened, which names its messages
  // for good together with their place and stored header.
  virtual FileInfo header_file() = 0;
  // Tells the scan which messages a delete cut short had already handed
  // over (their replies wait in a journal): such a delete may be finished.
  void set_handed_over(std::function<bool(const BaseMessage&)> handed_over) {
    handed_over_ = std::move(handed_over);
  }
  // A first test of each message on its header fields alone (names,
  // subject, addresses, attributes), so that only the messages it wants are
  // given in full to the scan's found.
  void set_wanted(std::function<bool(const BaseMessage&)> wanted) { wanted_ = std::move(wanted); }
  // Whether the last scan put right what a delete cut short had left.
  bool repaired() const { return repaired_; }
  // "netmail.jhr#12": the base's header file and the message's number.
  virtual std::string message_name(const BaseMessage& message) const = 0;
  virtual void close() = 0;

 protected:
  std::function<bool(const BaseMessage&)> handed_over_;
  std::function<bool(const BaseMessage&)> wanted_;
  bool repaired_ = false;
};

// Runs f when the scope ends, so that a base's lock is let go on every way
// out of a scan or a delete.
template <typename F>
struct AtScopeEnd {
  F f;
  ~AtScopeEnd() { f(); }
};
template <typename F>
AtScopeEnd(F) -> AtScopeEnd<F>;

// Reads a file through a window of large blocks, so that walking headers
// that lie one after another costs one read per block, not per header.
class BlockReader {
 public:
  BlockReader(Platform& platform, int fd, int64_t file_size, size_t block_size = 256 * 1024)
      : platform_(platform), fd_(fd), file_size_(file_size), block_size_(block_size) {}
  // Copies size bytes at offset to out; false when they are not all within
  // the file or the read fails (failed() tells which).
  bool get(int64_t offset, size_t size, char* out);
  bool failed() const { return failed_; }
  int64_t file_size() const { return file_size_; }
  // Forgets what was read, after the file was written.
  void drop() { window_.clear(); }

 private:
  Platform& platform_;
  int fd_;
  int64_t file_size_;
  size_t block_size_;
  int64_t window_start_ = 0;
  std::vector<char> window_;
  bool failed_ = false;
};

// Reads exactly size bytes at offset; false on a short read or an error.
bool read_at(Platform& platform, int fd, int64_t offset, char* out, size_t size);
// Writes all of data at offset.
bool write_at(Platform& platform, int fd, int64_t offset, const char* data, size_t size);

inline uint16_t get_le16(const char* p) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(u[0] | (u[1] << 8));
}
inline uint32_t get_le32(const char* p) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint32_t>(u[0]) | (static_cast<uint32_t>(u[1]) << 8) |
         (static_cast<uint32_t>(u[2]) << 16) | (static_cast<uint32_t>(u[3]) << 24);
}
inline void put_le16(char* p, uint16_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>(v >> 8);
}
inline void put_le32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
