// convert.cc: the list conversion frame shared by every robot's rules.
#include "convert.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "robots/robots.h"

namespace {

void report(Platform& platform, const char* what, const char* path) {
  std::string text(what);
  text += path;
  text += '\n';
  platform.print(text);
}

}  // namespace

uint32_t convert_stream(TosserKind kind, TextReader& in, TextWriter& out,
                        uint64_t old_part, int64_t* new_text_start) {
  if (old_part == WHOLE_FILE) return convert_stream(kind, in, out, nullptr, 0, new_text_start);
  ListSegment segment{old_part, kind};
  return convert_stream(kind, in, out, &segment, 1, new_text_start);
}

uint32_t convert_stream(TosserKind kind, TextReader& in, TextWriter& out,
                        const ListSegment* segments, size_t segment_count,
                        int64_t* new_text_start) {
  ConvertState state;
  const RobotRules& list_rules = robot_rules(kind);
  state.accepts = list_rules.written_form;
  // The rules of the text being read: the list's own for the old text, then
  // each reply's robot's.
  const RobotRules* rules = &list_rules;
  auto enter = [&](TosserKind entered_kind) {
    const RobotRules& entered = robot_rules(entered_kind);
    if (&entered == rules) return;
    // Another robot's text: nothing of the last one's carries over.
    if (rules->finish) rules->finish(state, out);
    uint32_t areas = state.areas;
    state = ConvertState();
    state.areas = areas;
    state.accepts = list_rules.written_form;
    rules = &entered;
  };
  size_t next_segment = 0;
  bool in_new_text = false;
  char work_buf[LINE_CAPACITY];
  bool at_line_start = true;
  while (size_t n = in.read_line(work_buf)) {
    size_t len = in.first_zero();
    bool ends_line = work_buf[n - 1] == '\n';
    if (!ends_line && n < LINE_CAPACITY - 1) {
      // The list's last line, without a line end: kept as a whole line, so
      // that neither a rule nor the next run's text loses it.
      if (len == n) ++len;
      work_buf[n++] = '\n';
      work_buf[n] = '\0';
      ends_line = true;
    }
    bool starts_line = at_line_start;
    at_line_start = ends_line;
    if (starts_line && len == n && starts_with(work_buf, n, NEW_TEXT_MARKER)) {
      // Everything from here on is what harvests appended since the list
      // was last converted; the marker itself goes. It names the robot
      // whose reply follows, which an auto list's rules go by.
      if (!in_new_text) {
        // What the old text left open ends before the new text; an area
        // open at a later marker goes on into the next part of its reply.
        if (rules->finish) rules->finish(state, out);
        state.quoting = false;
        if (new_text_start) *new_text_start = out.position();
      }
      state.passing_through = false;
      in_new_text = true;
      if (kind == TOSSER_AUTO) enter(marked_kind(work_buf, n));
      continue;
    }
    while (next_segment < segment_count && in.consumed() > segments[next_segment].offset) {
      if (new_text_start && !in_new_text) *new_text_start = out.position();
      enter(segments[next_segment].kind);
      in_new_text = true;
      ++next_segment;
    }
    // A piece with a zero byte is never old text: nothing we write holds one.
    bool old = !in_new_text && len == n;

    if (state.passing_through) {
      state.passing_through = false;
      if (old) {
        out.write_piece(work_buf, n);
        state.passing_through = !ends_line;
        continue;
      }
    }
    if (old && starts_line && !state.quoting && list_rules.written_form &&
        list_rules.written_form(work_buf, n)) {
      if (rules->finish) rules->finish(state, out);
      out.write_piece(work_buf, n);
      state.areas++;
      state.passing_through = !ends_line;
      continue;
    }
    if (rules->line) rules->line(work_buf, len, state, out);
  }
  // An old last line whose final piece filled the buffer to the end of the
  // file: it passed through whole, and its line end comes now.
  if (state.passing_through) out.newline();
  if (rules->finish) rules->finish(state, out);
  return state.areas;
}

TosserKind marked_kind(const char* line, size_t len) {
  std::string_view word(line + NEW_TEXT_MARKER.size(), len - NEW_TEXT_MARKER.size());
  while (!word.empty() && is_white(static_cast<unsigned char>(word.front()))) word.remove_prefix(1);
  while (!word.empty() && is_white(static_cast<unsigned char>(word.back()))) word.remove_suffix(1);
  TosserKind kind = TOSSER_AUTO;
  std::string_view from_name;
  if (!parse_tosser_word(word, kind, from_name)) return TOSSER_AUTO;
  return kind;
}

namespace {

// The new list's bytes go here. As long as they are the list's own bytes at
// the same offsets, nothing is written; at the first difference the
// temporary file is created and the equal part copied into it, so that a
// list whose conversion changes nothing is never written, synced or renamed.
struct StagingSink : ByteSink {
  StagingSink(Platform& platform, const TextReader& input, const char* list_path,
              const char* temp_path, unsigned mode)
      : platform(platform), input(input), list_path(list_path), temp_path(temp_path),
        mode(mode) {}
  ~StagingSink() override { delete file; }

  bool write(const char* data, size_t size) override {
    if (!file) {
      if (input.holds_same(position, data, size)) {
        position += static_cast<int64_t>(size);
        if (position > extent) extent = position;
        return true;
      }
      if (!begin_staging(position)) return false;
    }
    return file->write(data, size);
  }
  bool seek(int64_t offset) override {
    if (file) return file->seek(offset);
    position = offset;
    return true;
  }

  // Creates the temporary file and copies the first size bytes of the list
  // into it: they are what the new list begins with.
  bool begin_staging(int64_t size) {
    // A leftover from a killed run, or a link someone planted there: the
    // name goes, whatever it points to stays untouched.
    platform.remove(temp_path);
    out_fd = platform.create(temp_path, mode);
    if (out_fd < 0) {
      open_failed = true;
      return false;
    }
    file = new FileSink(platform, out_fd);
    int copy_fd = size > 0 ? platform.open_read(list_path) : -1;
    if (size > 0 && copy_fd < 0) {
      read_failed = true;
      return false;
    }
    std::vector<char> block(STREAM_BLOCK);
    int64_t left = size;
    while (left > 0) {
      int64_t n = platform.read(copy_fd, block.data(),
                                static_cast<size_t>(std::min<int64_t>(left, STREAM_BLOCK)));
      if (n <= 0) {
        read_failed = true;
        break;
      }
      if (!file->write(block.data(), static_cast<size_t>(n))) break;
      left -= n;
    }
    if (copy_fd >= 0) platform.close(copy_fd);
    return left == 0;
  }

  Platform& platform;
  const TextReader& input;
  const char* list_path;
  const char* temp_path;
  unsigned mode;
  int64_t position = 0;  // while comparing: where the next byte goes
  int64_t extent = 0;    // while comparing: the output's length
  int out_fd = -1;
  FileSink* file = nullptr;
  bool open_failed = false;
  bool read_failed = false;
};

}  // namespace

int convert_list(Platform& platform, const ListJob& job, ListOutcome& outcome) {
  const char* name = job.name ? job.name : job.path;
  if (std::strcmp(job.temp_path, job.path) == 0) {
    // A list named like its own temporary file cannot be staged beside itself.
    report(platform, "Can't write ", name);
    return 1;
  }
  int in_fd = platform.open_read(job.path);
  if (in_fd < 0) return 1;
  FileInfo list_info = platform.stat_handle(in_fd);

  FileSource source(platform, in_fd);
  TextReader in_file(source);
  StagingSink sink(platform, in_file, job.path, job.temp_path,
                   list_info.exists ? list_info.mode : 0644);
  // The new areas are seen on the way to the staging sink.
  NewAreas unused;
  NewAreas& areas = job.new_areas ? *job.new_areas : unused;
  areas.clear();
  TagSink tags(&sink, areas);
  ByteSink& first_sink = job.new_areas ? static_cast<ByteSink&>(tags) : sink;
  // Half the reader's block: what the writer hands over at once then always
  // lies within the reader's last two blocks, so that it can be compared.
  TextWriter out_file(first_sink, STREAM_BLOCK / 2);
  int64_t* new_text_start = job.new_areas ? &areas.new_text_start : nullptr;
  uint32_t written =
      job.segments ? convert_stream(job.kind, in_file, out_file, job.segments, job.segment_count,
                                    new_text_start)
                   : convert_stream(job.kind, in_file, out_file, job.old_part, new_text_start);
  bool read_ok = !in_file.failed();
  bool write_ok = out_file.flush();
  tags.finish();
  if (read_ok && write_ok && !sink.file &&
      (sink.extent != static_cast<int64_t>(in_file.consumed()) ||
       in_file.consumed() != static_cast<uint64_t>(list_info.size))) {
    // The new list is the old one cut short: a difference at its end.
    write_ok = sink.begin_staging(sink.extent);
  }
  read_ok = read_ok && !sink.read_failed;
  if (sink.out_fd < 0) {
    platform.close(in_fd);
    if (sink.open_failed || !read_ok) {
      report(platform, sink.open_failed ? "Can't open " : "Can't read ", name);
      return 1;
    }
    outcome.areas = written;
    outcome.unchanged = true;
    return 0;
  }
  write_ok = write_ok && platform.sync(sink.out_fd);
  write_ok = platform.close(sink.out_fd) && write_ok;
  platform.close(in_fd);
  if (read_ok && write_ok) write_ok = platform.rename(job.temp_path, job.path);
  if (!read_ok || !write_ok) {
    platform.remove(job.temp_path);
    report(platform, read_ok ? "Can't write " : "Can't read ", name);
    return 1;
  }
  // The new list is in place; a failed directory sync can at worst bring back
  // the old list after a power loss, which is whole as well.
  platform.sync_dir(job.path);
  outcome.areas = written;
  outcome.unchanged = false;
  return 0;
}

int convert_list(Platform& platform, TosserKind kind, const char* temp_path,
                 const char* list_path, uint64_t old_part, uint32_t* areas) {
  if (old_part == WHOLE_FILE)
    return convert_list(platform, kind, temp_path, list_path, nullptr, 0, areas);
  ListSegment segment{old_part, kind};
  return convert_list(platform, kind, temp_path, list_path, &segment, 1, areas);
}

int convert_list(Platform& platform, TosserKind kind, const char* temp_path,
                 const char* list_path, const ListSegment* segments,
                 size_t segment_count, uint32_t* areas) {
  ListJob job;
  job.kind = kind;
  job.path = list_path;
  job.temp_path = temp_path;
  job.segments = segments;
  job.segment_count = segment_count;
  ListOutcome outcome;
  int result = convert_list(platform, job, outcome);
  if (result == 0 && areas) *areas = outcome.areas;
  return result;
}

int convert_fastecho_list(Platform& platform, const char* temp_path,
                          const char* list_path, uint64_t old_part,
                          uint32_t* areas) {
  return convert_list(platform, TOSSER_FASTECHO, temp_path, list_path,
                      old_part, areas);
}

int convert_gecho_list(Platform& platform, const char* temp_path,
                       const char* list_path, uint64_t old_part,
                       uint32_t* areas) {
  return convert_list(platform, TOSSER_GECHO, temp_path, list_path, old_part,
                      areas);
}

int convert_sqafix_list(Platform& platform, const char* temp_path,
                        const char* list_path, uint64_t old_part,
                        uint32_t* areas) {
  return convert_list(platform, TOSSER_SQUISH, temp_path, list_path, old_part,
                      areas);
}
