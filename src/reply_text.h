// reply_text.h: the text that the harvest would append for a reply, as a stream.
#pragma once

#include <string>
#include <vector>

#include "harvest.h"
#include "text_stream.h"

// Yields a message's body as the harvest appends it to a list: behind a
// fresh line when asked, the new-text line, then the body without its
// control lines, CR LF. Reads the message from the open handle msg_fd, from
// where it stands (just behind the header); the handle stays the caller's.
struct ReplyTextSource : ByteSource {
  // robot_word, when given, follows the new-text line's words, as the
  // harvest writes it.
  ReplyTextSource(Platform& platform, int msg_fd, bool fresh_line, bool with_marker = true,
                  const char* robot_word = nullptr);
  int64_t read(char* buf, size_t size) override;
  // The message could not be read to its end.
  bool failed = false;

 private:
  bool refill();

  Platform& platform_;
  int msg_fd_;
  std::vector<char> block_;
  StringSink pending_;
  TextWriter writer_;
  size_t served_ = 0;
  BodyState state_ = LINE_START;
  bool done_ = false;
};
