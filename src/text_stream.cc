// text_stream.cc: the line reader and the CR LF writer.
#include "text_stream.h"

#include <algorithm>
#include <cstring>

#include "quorvex.h"

int64_t StringSource::read(char* buf, size_t size) {
  size_t n = std::min(size, data.size() - pos);
  std::memcpy(buf, data.data() + pos, n);
  pos += n;
  return static_cast<int64_t>(n);
}

bool StringSink::write(const char* bytes, size_t size) {
  if (pos + size > data.size()) data.resize(pos + size);
  std::memcpy(&data[pos], bytes, size);
  pos += size;
  return true;
}

bool StringSink::seek(int64_t offset) {
  if (offset < 0) return false;
  pos = static_cast<size_t>(offset);
  if (pos > data.size()) data.resize(pos);
  return true;
}

TextReader::TextReader(ByteSource& source, size_t block_size)
    : source_(source), block_(std::max<size_t>(block_size, 1)) {}

bool TextReader::fill() {
  if (at_end_) return false;
  int64_t n = source_.read(block_.data(), block_.size());
  if (n <= 0) {
    at_end_ = true;
    failed_ = n < 0;
    return false;
  }
  pos_ = 0;
  end_ = static_cast<size_t>(n);
  return true;
}

size_t TextReader::read_line(char* line) {
  const size_t limit = LINE_CAPACITY - 1;
  size_t n = 0;
  while (n < limit) {
    if (pos_ == end_ && !fill()) break;
    // The run up to the first newline, CR or Ctrl-Z, found with the
    // library's vectorised scans.
    const char* start = block_.data() + pos_;
    size_t window = std::min(end_ - pos_, limit - n);
    size_t run = window;
    if (const void* nl = std::memchr(start, '\n', run))
      run = static_cast<size_t>(static_cast<const char*>(nl) - start);
    if (const void* cr = std::memchr(start, '\r', run))
      run = static_cast<size_t>(static_cast<const char*>(cr) - start);
    if (const void* z = std::memchr(start, CTRL_Z, run))
      run = static_cast<size_t>(static_cast<const char*>(z) - start);
    std::memcpy(line + n, start, run);
    n += run;
    pos_ += run;
    consumed_ += run;
    if (run == window) continue;

    char c = block_[pos_++];
    ++consumed_;
    if (c == '\n') {
      line[n++] = '\n';
      break;
    }
    if (c == CTRL_Z) break;
    // A CR is dropped; the byte behind it is delivered without a second CR
    // test, so of two CRs in a row the second one stays.
    if (pos_ == end_ && !fill()) break;
    c = block_[pos_++];
    ++consumed_;
    if (c == CTRL_Z) break;
    line[n++] = c;
    if (c == '\n') break;
  }
  line[n] = '\0';
  return n;
}

TextWriter::TextWriter(ByteSink& sink, size_t buffer_size)
    : sink_(sink), buf_(std::max(buffer_size, MIN_STREAM_BLOCK)) {}

bool TextWriter::make_room() {
  return flush() && cursor_ < buf_.size();
}

void TextWriter::write(const char* text, size_t size) {
  const char* end = text + size;
  while (text != end) {
    // Room for a whole run and the CR LF behind it keeps the loop simple.
    if (buf_.size() - cursor_ < 2 && !make_room()) return;
    size_t room = buf_.size() - cursor_ - 1;
    size_t want = std::min(static_cast<size_t>(end - text), room);
    const char* nl = static_cast<const char*>(std::memchr(text, '\n', want));
    size_t run = nl ? static_cast<size_t>(nl - text) : want;
    std::memcpy(&buf_[cursor_], text, run);
    cursor_ += run;
    text += run;
    if (nl) {
      buf_[cursor_++] = '\r';
      buf_[cursor_++] = '\n';
      ++text;
    }
    if (cursor_ > len_) len_ = cursor_;
  }
}

bool TextWriter::flush() {
  if (failed_) return false;
  if (len_ > 0) {
    if (!sink_.write(buf_.data(), len_)) {
      failed_ = true;
      return false;
    }
    // After a step back the next byte goes before the end of what was written.
    if (cursor_ != len_ &&
        !sink_.seek(base_ + static_cast<int64_t>(cursor_))) {
      failed_ = true;
      return false;
    }
  }
  base_ += static_cast<int64_t>(cursor_);
  len_ = cursor_ = 0;
  return true;
}

bool TextWriter::seek(int64_t offset) {
  int64_t target = position() + offset;
  if (target < 0) {
    failed_ = true;
    return false;
  }
  if (target >= base_ && target <= base_ + static_cast<int64_t>(len_)) {
    cursor_ = static_cast<size_t>(target - base_);
    return true;
  }
  if (!flush()) return false;
  if (!sink_.seek(target)) {
    failed_ = true;
    return false;
  }
  base_ = target;
  return true;
}
