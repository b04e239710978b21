// text_stream.cc: the line reader and the CR LF writer.
#include "text_stream.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "quorvex.h"

namespace {

// The blocks that StreamBuffer keeps, per thread.
struct BlockCache {
  static constexpr int KEPT = 3;
  char* blocks[KEPT] = {};
  size_t sizes[KEPT] = {};
  int count = 0;
  ~BlockCache() {
    for (int i = 0; i < count; ++i) ::operator delete(blocks[i]);
  }
};
thread_local BlockCache block_cache;

}  // namespace

char* StreamBuffer::take_block(size_t size) {
  BlockCache& cache = block_cache;
  for (int i = cache.count - 1; i >= 0; --i) {
    if (cache.sizes[i] != size) continue;
    char* raw = cache.blocks[i];
    cache.blocks[i] = cache.blocks[cache.count - 1];
    cache.sizes[i] = cache.sizes[cache.count - 1];
    cache.count--;
    return raw;
  }
  return static_cast<char*>(::operator new(size + ALIGNMENT));
}

void StreamBuffer::give_back_block(char* raw, size_t size) {
  BlockCache& cache = block_cache;
  if (cache.count == BlockCache::KEPT) {
    ::operator delete(raw);
    return;
  }
  cache.blocks[cache.count] = raw;
  cache.sizes[cache.count] = size;
  cache.count++;
}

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

TextReader::TextReader(ByteSource& source, size_t block_size, CtrlZRule ctrl_z)
    : source_(source),
      block_(std::max<size_t>(block_size, 1)),
      previous_(std::max<size_t>(block_size, 1)),
      ctrl_z_(ctrl_z) {}

bool TextReader::fill() {
  if (at_end_) return false;
  // The block just used stays at hand for holds_same(); at the end of the
  // input both stay.
  int64_t n = source_.read(previous_.data(), previous_.size());
  if (n <= 0) {
    at_end_ = true;
    failed_ = n < 0;
    if (failed_) previous_size_ = 0;
    return false;
  }
  block_.swap(previous_);
  block_start_ += end_;
  previous_size_ = end_;
  pos_ = 0;
  end_ = static_cast<size_t>(n);
  return true;
}

bool TextReader::holds_same(uint64_t offset, const char* data, size_t size) const {
  uint64_t previous_start = block_start_ - previous_size_;
  if (offset < previous_start || offset + size > block_start_ + end_) return false;
  if (offset < block_start_) {
    size_t part = static_cast<size_t>(std::min<uint64_t>(size, block_start_ - offset));
    if (std::memcmp(previous_.data() + (offset - previous_start), data, part) != 0) return false;
    data += part;
    size -= part;
    offset += part;
  }
  return size == 0 || std::memcmp(block_.data() + (offset - block_start_), data, size) == 0;
}

namespace {

// The offset of the first newline, CR, Ctrl-Z or zero byte in p[0, n), or n.
// Sixteen bytes at a time where the machine has SSE2.
size_t find_special(const char* p, size_t n) {
  size_t i = 0;
#ifdef __SSE2__
  const __m128i newline = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i ctrl_z = _mm_set1_epi8(CTRL_Z);
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(chunk, newline), _mm_cmpeq_epi8(chunk, cr)),
        _mm_or_si128(_mm_cmpeq_epi8(chunk, ctrl_z), _mm_cmpeq_epi8(chunk, zero)));
    if (int mask = _mm_movemask_epi8(hits)) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i < n; ++i) {
    char c = p[i];
    if (c == '\n' || c == '\r' || c == CTRL_Z || c == '\0') return i;
  }
  return n;
}

}  // namespace

size_t TextReader::read_line(char* line) {
  const size_t limit = LINE_CAPACITY - 1;
  size_t n = 0;
  first_zero_ = limit + 1;
  while (n < limit) {
    if (pos_ == end_ && !fill()) break;
    const char* start = block_.data() + pos_;
    size_t window = std::min(end_ - pos_, limit - n);
    size_t run = find_special(start, window);
    std::memcpy(line + n, start, run);
    n += run;
    pos_ += run;
    consumed_ += run;
    if (run == window) continue;

    char c = block_[pos_++];
    ++consumed_;
    if (c == '\0') {
      // Kept in the piece like any other byte; the rules see the end there.
      if (first_zero_ > n) first_zero_ = n;
      line[n++] = c;
      continue;
    }
    if (c == '\n') {
      line[n++] = '\n';
      break;
    }
    // In a list a Ctrl-Z is dropped wherever it stands: a DOS editor leaves
    // one at the end, and text appended behind it must still be read.
    if (c == CTRL_Z) {
      if (ctrl_z_ == CTRL_Z_ENDS) break;
      continue;
    }
    // A CR is dropped; the byte behind it is delivered without a second CR
    // test, so of two CRs in a row the second one stays.
    if (pos_ == end_ && !fill()) break;
    c = block_[pos_++];
    ++consumed_;
    if (c == CTRL_Z) {
      if (ctrl_z_ == CTRL_Z_ENDS) break;
      continue;
    }
    if (c == '\0' && first_zero_ > n) first_zero_ = n;
    line[n++] = c;
    if (c == '\n') break;
  }
  line[n] = '\0';
  if (first_zero_ > n) first_zero_ = n;
  return n;
}

int TextReader::peek() {
  if (pos_ == end_ && !fill()) return -1;
  return static_cast<unsigned char>(block_[pos_]);
}

void TextReader::skip_line() {
  while (pos_ < end_ || fill()) {
    const char* start = block_.data() + pos_;
    const char* nl = static_cast<const char*>(std::memchr(start, '\n', end_ - pos_));
    size_t run = nl ? static_cast<size_t>(nl - start) + 1 : end_ - pos_;
    pos_ += run;
    consumed_ += run;
    if (nl) return;
  }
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

void TextWriter::write_piece(const char* text, size_t size) {
  if (size == 0) return;
  bool newline = text[size - 1] == '\n';
  size_t run = newline ? size - 1 : size;
  if (buf_.size() - cursor_ < run + 2) {
    write(text, size);
    return;
  }
  std::memcpy(&buf_[cursor_], text, run);
  cursor_ += run;
  if (newline) {
    buf_[cursor_++] = '\r';
    buf_[cursor_++] = '\n';
  }
  if (cursor_ > len_) len_ = cursor_;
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

bool BufferedSink::write(const char* data, size_t size) {
  position += static_cast<int64_t>(size);
  if (buffer.size() + size > capacity && !flush()) return false;
  if (size >= capacity) return next.write(data, size);
  buffer.append(data, size);
  return true;
}

bool BufferedSink::flush() {
  if (buffer.empty()) return true;
  bool ok = next.write(buffer.data(), buffer.size());
  buffer.clear();
  return ok;
}
