// reply_text.cc: a reply's text as the harvest appends it, read as a stream.
#include "reply_text.h"

#include <algorithm>
#include <cstring>

#include "journal.h"

BodyState copy_body(BodyState state, const char* data, size_t size, TextWriter& out) {
  const char* end = data + size;
  const char* p = data;
  while (p != end) {
    switch (state) {
      case AFTER_CR:
        // CR LF is one line end, as a body written on a Unix host has them.
        if (*p == '\n') {
          ++p;
          state = LINE_START;
          break;
        }
        [[fallthrough]];
      case LINE_START:
        if (*p == 0x01) {
          state = CONTROL_LINE;
          ++p;
          break;
        }
        if (*p == CTRL_Z) {
          ++p;
          break;
        }
        if (*p == '\0') return BODY_END;
        if (*p == '\r' || *p == '\n') {
          out.newline();
          state = *p++ == '\r' ? AFTER_CR : LINE_START;
          break;
        }
        state = TEXT_LINE;
        [[fallthrough]];
      case TEXT_LINE: {
        // A run of text up to the CR or LF that ends the line, the zero byte
        // that ends the body, or a Ctrl-Z, which a peer could send to cut
        // the list short and is never copied.
        const char* run = p;
        while (p != end && *p != '\r' && *p != '\n' && *p != '\0' && *p != CTRL_Z) ++p;
        out.write(run, static_cast<size_t>(p - run));
        if (p == end) break;
        if (*p == CTRL_Z) {
          ++p;
          break;
        }
        out.newline();
        if (*p == '\0') return BODY_END;
        state = *p++ == '\r' ? AFTER_CR : LINE_START;
        break;
      }
      case CONTROL_LINE:
        while (p != end && *p != '\r' && *p != '\n' && *p != '\0') ++p;
        if (p == end) break;
        if (*p == '\0') return BODY_END;
        state = *p++ == '\r' ? AFTER_CR : LINE_START;
        break;
      case BODY_END:
        return BODY_END;
    }
  }
  return state;
}

void end_body(BodyState state, TextWriter& out) {
  // The body's open last line is ended, so that the next reply's first line
  // is never glued to it.
  if (state == TEXT_LINE) out.newline();
}

ReplyTextSource::ReplyTextSource(Platform& platform, int msg_fd, std::vector<char>& block,
                                 bool fresh_line, const char* robot_word)
    : platform_(platform), msg_fd_(msg_fd), block_(block), writer_(pending_) {
  // Held in the writer: they go out with the body's first block.
  if (fresh_line) writer_.newline();
  if (robot_word) {
    // The marker names the robot, so that an auto list is converted reply
    // by reply by the rules of the robot that wrote each.
    writer_.write(NEW_TEXT_MARKER);
    writer_.write(" ");
    writer_.write(robot_word);
    writer_.newline();
  }
}

ReplyTextSource::ReplyTextSource(Platform& platform, const std::string& text,
                                 std::vector<char>& block, bool fresh_line, const char* robot_word)
    : ReplyTextSource(platform, -1, block, fresh_line, robot_word) {
  text_ = &text;
}

bool ReplyTextSource::refill() {
  pending_.data.clear();
  pending_.pos = 0;
  served_ = 0;
  while (!done_ && pending_.data.empty()) {
    const char* data = block_.data();
    int64_t n;
    if (text_) {
      n = static_cast<int64_t>(std::min(block_.size(), text_->size() - text_used_));
      data = text_->data() + text_used_;
      text_used_ += static_cast<size_t>(n);
    } else {
      n = platform_.read(msg_fd_, block_.data(), block_.size());
    }
    if (n <= 0) {
      failed = n < 0;
      end_body(state_, writer_);
      done_ = true;
    } else {
      state_ = copy_body(state_, data, static_cast<size_t>(n), writer_);
      if (state_ == BODY_END) done_ = true;
    }
    writer_.flush();
  }
  return !pending_.data.empty();
}

int64_t ReplyTextSource::read(char* buf, size_t size) {
  if (served_ == pending_.data.size() && !refill()) return failed ? -1 : 0;
  size_t n = std::min(size, pending_.data.size() - served_);
  std::memcpy(buf, pending_.data.data() + served_, n);
  served_ += n;
  return static_cast<int64_t>(n);
}

bool ReplyTextSource::copy_to(ByteSink& sink) {
  while (served_ < pending_.data.size() || refill()) {
    if (!sink.write(pending_.data.data() + served_, pending_.data.size() - served_)) return false;
    served_ = pending_.data.size();
  }
  return !failed;
}
