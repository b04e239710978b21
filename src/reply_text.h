// reply_text.h: a reply's body as the harvest appends it: the one reader of a message's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"
#include "text_stream.h"

// Copies a body to a list, dropping its control lines and Ctrl-Z bytes; a
// line ends at CR, LF or CR LF, and the body at its zero byte, which ends an
// open line. The state runs on from one block of the body to the next.
enum BodyState { LINE_START, AFTER_CR, TEXT_LINE, CONTROL_LINE, BODY_END };
BodyState copy_body(BodyState state, const char* data, size_t size, TextWriter& out);
// Ends the last line of a body that ended without its zero byte.
void end_body(BodyState state, TextWriter& out);

// Yields a message's body as the harvest appends it to a list: behind a
// fresh line when asked, the new-text line naming robot_word (none when
// robot_word is null), then the body without its control lines, CR LF.
// Reads the message from the open handle msg_fd, from where it stands (just
// behind the header), into block; the handle stays the caller's.
struct ReplyTextSource : ByteSource {
  ReplyTextSource(Platform& platform, int msg_fd, std::vector<char>& block, bool fresh_line,
                  const char* robot_word);
  // The same of a text already in memory, as a message base's is read.
  ReplyTextSource(Platform& platform, const std::string& text, std::vector<char>& block,
                  bool fresh_line, const char* robot_word);
  // -1 once the message could not be read to its end.
  int64_t read(char* buf, size_t size) override;
  // Writes all of the text to sink; false when the message could not be read
  // or the sink refused it.
  bool copy_to(ByteSink& sink);
  // The message could not be read to its end.
  bool failed = false;

 private:
  bool refill();

  Platform& platform_;
  int msg_fd_;
  const std::string* text_ = nullptr;
  size_t text_used_ = 0;
  std::vector<char>& block_;
  StringSink pending_;
  TextWriter writer_;
  size_t served_ = 0;
  BodyState state_ = LINE_START;
  bool done_ = false;
};
