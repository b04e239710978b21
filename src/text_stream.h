// text_stream.h: buffered text streams with the list files' line conventions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "platform.h"

constexpr char CTRL_Z = 0x1A;
constexpr size_t STREAM_BLOCK = 256 * 1024;
constexpr size_t MIN_STREAM_BLOCK = 16;

// A stream's block of bytes, aligned for the kernel's copies (a read into a
// buffer at 8 or 16 modulo 32 was measured about five times slower than one
// into an aligned buffer) and not zero-filled: every byte is written before
// it is read, and a list that needs no writer pays nothing for its buffer.
// The alignment is made inside a plain allocation: the allocator's own
// aligned blocks, once freed, are too small for the next aligned request of
// the same size, and a run that makes a reader per message would leave one
// behind for each (a harvest of 119 messages grew by 36 MiB).
class StreamBuffer {
 public:
  static constexpr size_t ALIGNMENT = 64;
  explicit StreamBuffer(size_t size)
      : raw_(take_block(size)),
        data_(raw_ + (ALIGNMENT - reinterpret_cast<uintptr_t>(raw_) % ALIGNMENT) % ALIGNMENT),
        size_(size) {}
  ~StreamBuffer() { give_back_block(raw_, size_); }
  StreamBuffer(const StreamBuffer&) = delete;
  StreamBuffer& operator=(const StreamBuffer&) = delete;
  void swap(StreamBuffer& other) noexcept {
    std::swap(raw_, other.raw_);
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }
  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  char& operator[](size_t i) { return data_[i]; }
  char operator[](size_t i) const { return data_[i]; }

 private:
  // A few freed blocks are kept for the next buffers of their size: a run
  // makes readers and writers per message, and each new block would be
  // memory that the system maps afresh, fault by fault.
  static char* take_block(size_t size);
  static void give_back_block(char* raw, size_t size);

  char* raw_;
  char* data_;
  size_t size_;
};

// Where a reader's bytes come from.
struct ByteSource {
  virtual ~ByteSource() = default;
  // Bytes read, 0 at the end, -1 on an error.
  virtual int64_t read(char* buf, size_t size) = 0;
};

// Where a writer's bytes go.
struct ByteSink {
  virtual ~ByteSink() = default;
  virtual bool write(const char* data, size_t size) = 0;
  virtual bool seek(int64_t offset) = 0;  // from the start
};

struct FileSource : ByteSource {
  FileSource(Platform& platform, int fd) : platform(platform), fd(fd) {}
  int64_t read(char* buf, size_t size) override {
    return platform.read(fd, buf, size);
  }
  Platform& platform;
  int fd;
};

// Writes to a file, and every WRITEBACK_SPAN bytes asks the system to start
// putting them on the disk, so that writing overlaps with converting.
struct FileSink : ByteSink {
  static constexpr size_t WRITEBACK_SPAN = 8 * 1024 * 1024;
  FileSink(Platform& platform, int fd) : platform(platform), fd(fd) {}
  bool write(const char* data, size_t size) override {
    if (!platform.write(fd, data, size)) return false;
    position += static_cast<int64_t>(size);
    if (position - synced >= static_cast<int64_t>(WRITEBACK_SPAN)) {
      platform.start_writeback(fd, synced, position - synced);
      synced = position;
    }
    return true;
  }
  bool seek(int64_t offset) override {
    if (!platform.seek(fd, offset)) return false;
    position = offset;
    if (synced > position) synced = position;
    return true;
  }
  Platform& platform;
  int fd;
  int64_t position = 0;  // where the next write goes
  int64_t synced = 0;    // the writeback was started for everything before this
};

// Text held in memory, for tests and fuzzing.
struct StringSource : ByteSource {
  explicit StringSource(std::string_view data) : data(data) {}
  int64_t read(char* buf, size_t size) override;
  std::string_view data;
  size_t pos = 0;
};

struct StringSink : ByteSink {
  bool write(const char* data, size_t size) override;
  bool seek(int64_t offset) override;
  std::string data;
  size_t pos = 0;
};

// Gathers small writes into large ones for the next sink; it only goes
// forward.
struct BufferedSink : ByteSink {
  BufferedSink(ByteSink& next, size_t capacity) : next(next), capacity(capacity) {}
  bool write(const char* data, size_t size) override;
  bool seek(int64_t) override { return false; }
  bool flush();
  ByteSink& next;
  size_t capacity;
  std::string buffer;
  int64_t position = 0;  // bytes taken so far
};

// Reads a text file in pieces of at most LINE_CAPACITY - 1 characters: the
// newline stays when it fits, a CR byte is dropped and the byte behind it is
// taken as it is, and a Ctrl-Z byte is dropped, or ends the input where the
// reader is told so.
enum CtrlZRule : uint8_t { CTRL_Z_DROPPED, CTRL_Z_ENDS };
class TextReader {
 public:
  // block_size is the size of each read from the source.
  explicit TextReader(ByteSource& source, size_t block_size = STREAM_BLOCK,
                      CtrlZRule ctrl_z = CTRL_Z_DROPPED);

  // Fills line (LINE_CAPACITY bytes) with the next piece, zero-terminated,
  // and returns its length; 0 means the input has ended.
  size_t read_line(char* line);

  // The next input byte, -1 at the end of the input; nothing is taken.
  int peek();
  // Takes the input up to and with the next newline, as read_line would
  // take it piece by piece, without a copy: for a reader that looks only at
  // some lines. The caller has peeked a byte that is no CR, Ctrl-Z or zero.
  void skip_line();

  // Where the last piece's first zero byte stands, or its length when it
  // holds none: the rules take a line to end there.
  size_t first_zero() const { return first_zero_; }

  // Input bytes taken so far, CR bytes included.
  uint64_t consumed() const { return consumed_; }
  // Whether the input bytes at [offset, offset + size) are data, as far as
  // the reader still holds them (its last two blocks); false where it does
  // not, so that a caller can tell a copy of its input from new text
  // without reading the input twice.
  bool holds_same(uint64_t offset, const char* data, size_t size) const;
  // True when the input ended with a read error rather than its end.
  bool failed() const { return failed_; }

 private:
  bool fill();

  ByteSource& source_;
  StreamBuffer block_;
  StreamBuffer previous_;  // the block before block_
  uint64_t block_start_ = 0;     // input offset of block_[0]
  size_t previous_size_ = 0;
  size_t pos_ = 0;
  size_t end_ = 0;
  uint64_t consumed_ = 0;
  size_t first_zero_ = 0;
  bool at_end_ = false;
  bool failed_ = false;
  CtrlZRule ctrl_z_;
};

// Writes text with each newline stored as CR LF, through a large buffer. The
// write position can be moved back over what was written; later writes then
// overwrite from there. Once an operation fails the writer stays failed.
class TextWriter {
 public:
  // buffer_size, at least MIN_STREAM_BLOCK, is the most handed to the sink at once.
  explicit TextWriter(ByteSink& sink, size_t buffer_size = STREAM_BLOCK);

  void write(const char* text, size_t size);
  void write(std::string_view text) { write(text.data(), text.size()); }
  // The same for a piece of a line, which holds a newline at most as its
  // last character, as the reader delivers them; no scan is needed.
  void write_piece(const char* text, size_t size);
  void newline() { write("\n", 1); }

  // Moves the write position by offset bytes from where it stands.
  bool seek(int64_t offset);
  // Bytes from the start of the output to the write position.
  int64_t position() const { return base_ + static_cast<int64_t>(cursor_); }
  // Hands everything buffered to the sink.
  bool flush();
  bool failed() const { return failed_; }

 private:
  bool make_room();

  ByteSink& sink_;
  StreamBuffer buf_;
  size_t len_ = 0;     // bytes held
  size_t cursor_ = 0;  // where the next byte goes; never beyond len_
  int64_t base_ = 0;   // output offset of buf_[0]
  bool failed_ = false;
};
