// message_base.cc: the parts that the JAM and Squish readers share.
#include "msgbase/message_base.h"

#include <algorithm>
#include <cstring>


bool parse_base_address(const char* text, size_t len, FtnAddress& address) {
  const char* p = text;
  const char* end = text + len;
  // Some writers end the field with its zero byte or blanks.
  while (end > p && (end[-1] == '\0' || end[-1] == ' ')) --end;
  while (p < end && *p == ' ') ++p;
  uint16_t zone = 0, net = 0, node = 0, point = 0;
  // Whatever stands behind an '@' is the domain's; nothing else may follow.
  if (!scan_node_address(p, end, zone, net, node, &point)) return false;
  // Trailing blanks are already cut, so anything left here is real text: "2:280/5 x" is refused,
  // "2:280/5@net" passes.
  if (p < end && *p != '@') return false;
  // Filled only once the whole text has passed, so a refused text leaves the caller's address
  // untouched.
  address = FtnAddress();
  address.zone = zone;
  address.net = net;
  address.node = node;
  address.point = point;
  address.any_zone = false;
  return true;
}

bool read_at(Platform& platform, int fd, int64_t offset, char* out, size_t size) {
  if (!platform.seek(fd, offset)) return false;
  size_t done = 0;
  while (done < size) {
    int64_t n = platform.read(fd, out + done, size - done);
    // Zero, the end of the file, must fail too, or the loop would never end; out may then be
    // partly filled.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool write_at(Platform& platform, int fd, int64_t offset, const char* data, size_t size) {
  return platform.seek(fd, offset) && platform.write(fd, data, size);
}

bool BlockReader::get(int64_t offset, size_t size, char* out) {
  // Subtracting from file_size_, with offset already checked, avoids the overflow that offset +
  // size could run into.
  if (offset < 0 || offset > file_size_ || static_cast<int64_t>(size) > file_size_ - offset)
    return false;
  if (size == 0) return true;
  const int64_t window_end = window_start_ + static_cast<int64_t>(window_.size());
  if (offset < window_start_ || offset + static_cast<int64_t>(size) > window_end) {
    size_t want = std::max(block_size_, size);
    // Near the end the window shrinks to what is left: at offset 262144 of 300000 bytes, 37856.
    // The check above keeps that at least size.
    want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(want), file_size_ - offset));
    window_.resize(want);
    window_start_ = offset;
    if (!read_at(platform_, fd_, offset, window_.data(), want)) {
      // The window was already moved and resized; emptied, it cannot serve unread bytes to a later
      // call.
      window_.clear();
      failed_ = true;
      return false;
    }
  }
  std::memcpy(out, window_.data() + (offset - window_start_), size);
  return true;
}
