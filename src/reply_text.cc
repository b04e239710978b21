// reply_text.cc: a reply's text as the harvest appends it, read as a stream.
#include "reply_text.h"

#include <algorithm>
#include <cstring>

#include "convert.h"

ReplyTextSource::ReplyTextSource(Platform& platform, int msg_fd, bool fresh_line,
                                 bool with_marker, const char* robot_word)
    : platform_(platform), msg_fd_(msg_fd), block_(STREAM_BLOCK), writer_(pending_) {
  if (fresh_line) writer_.newline();
  if (with_marker) {
    writer_.write(NEW_TEXT_MARKER);
    if (robot_word) {
      writer_.write(" ");
      writer_.write(robot_word);
    }
    writer_.newline();
  }
  writer_.flush();
}

bool ReplyTextSource::refill() {
  pending_.data.clear();
  pending_.pos = 0;
  served_ = 0;
  while (!done_ && pending_.data.empty()) {
    int64_t n = platform_.read(msg_fd_, block_.data(), block_.size());
    if (n <= 0) {
      failed = n < 0;
      end_body(state_, writer_);
      done_ = true;
    } else {
      state_ = copy_body(state_, block_.data(), static_cast<size_t>(n), writer_);
      if (state_ == BODY_END) done_ = true;
    }
    writer_.flush();
  }
  return !pending_.data.empty();
}

int64_t ReplyTextSource::read(char* buf, size_t size) {
  if (served_ == pending_.data.size() && !refill()) return 0;
  size_t n = std::min(size, pending_.data.size() - served_);
  std::memcpy(buf, pending_.data.data() + served_, n);
  served_ += n;
  return static_cast<int64_t>(n);
}
