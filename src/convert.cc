// convert.cc: the list conversion frame shared by every robot's rules.
#include "convert.h"

#include <cstring>
#include <string>

#include "robots.h"

namespace {

void report(Platform& platform, const char* what, const char* path) {
  std::string text(what);
  text += path;
  text += '\n';
  platform.print(text);
}

}  // namespace

uint32_t convert_stream(TosserKind kind, TextReader& in, TextWriter& out,
                        uint64_t old_part) {
  if (old_part == WHOLE_FILE) return convert_stream(kind, in, out, nullptr, 0);
  ListSegment segment{old_part, kind};
  return convert_stream(kind, in, out, &segment, 1);
}

uint32_t convert_stream(TosserKind kind, TextReader& in, TextWriter& out,
                        const ListSegment* segments, size_t segment_count) {
  ConvertState state;
  const RobotRules& list_rules = robot_rules(kind);
  // The rules of the text being read: the list's own for the old text, then
  // each segment's robot's.
  const RobotRules* rules = &list_rules;
  size_t next_segment = 0;
  bool in_new_text = false;
  char work_buf[LINE_CAPACITY];
  bool at_line_start = true;
  while (size_t n = in.read_line(work_buf)) {
    bool ends_line = work_buf[n - 1] == '\n';
    size_t len = in.first_zero();
    while (next_segment < segment_count && in.consumed() > segments[next_segment].offset) {
      const RobotRules& entered = robot_rules(segments[next_segment].kind);
      if (&entered != rules) {
        // Another robot's text: nothing of the last one's carries over.
        if (rules->finish) rules->finish(state, out);
        uint32_t areas = state.areas;
        state = ConvertState();
        state.areas = areas;
        rules = &entered;
      }
      in_new_text = true;
      ++next_segment;
    }
    // A piece with a zero byte is never old text: nothing we write holds one.
    bool old = !in_new_text && len == n;
    bool starts_line = at_line_start;
    at_line_start = ends_line;

    if (state.passing_through) {
      state.passing_through = false;
      if (old) {
        out.write_piece(work_buf, n);
        state.passing_through = !ends_line;
        continue;
      }
    }
    if (old && starts_line && list_rules.written_form && list_rules.written_form(work_buf, n)) {
      if (rules->finish) rules->finish(state, out);
      out.write_piece(work_buf, n);
      state.areas++;
      state.passing_through = !ends_line;
      continue;
    }
    if (rules->line) rules->line(work_buf, len, state, out);
  }
  if (rules->finish) rules->finish(state, out);
  return state.areas;
}

bool make_temp_path(const char* list_path, char* temp_path) {
  size_t len = std::strlen(list_path);
  const char* name = list_path;
  for (const char* p = list_path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  const char* dot = std::strchr(name, '.');
  size_t keep = dot ? static_cast<size_t>(dot - list_path) : len;
  if (keep + 4 >= TEMP_PATH_CAPACITY) return false;
  std::memcpy(temp_path, list_path, keep);
  std::memcpy(temp_path + keep, ".$$$", 5);
  return true;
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
  if (std::strcmp(temp_path, list_path) == 0) {
    // A list named like its own temporary file cannot be staged beside itself.
    report(platform, "Can't write ", list_path);
    return 1;
  }
  int in_fd = platform.open_read(list_path);
  if (in_fd < 0) return 1;
  FileInfo list_info = platform.stat_handle(in_fd);
  // A leftover temporary file from an interrupted run is only ever a partial
  // output: it is emptied and written anew.
  int out_fd = platform.create(temp_path, list_info.exists ? list_info.mode : 0644);
  if (out_fd < 0) {
    platform.close(in_fd);
    report(platform, "Can't open ", list_path);
    return 1;
  }

  FileSource source(platform, in_fd);
  TextReader in_file(source);
  FileSink sink(platform, out_fd);
  TextWriter out_file(sink);
  uint32_t written = convert_stream(kind, in_file, out_file, segments, segment_count);

  bool read_ok = !in_file.failed();
  bool write_ok = out_file.flush() && platform.sync(out_fd);
  write_ok = platform.close(out_fd) && write_ok;
  platform.close(in_fd);
  if (read_ok && write_ok) write_ok = platform.rename(temp_path, list_path);
  if (!read_ok || !write_ok) {
    platform.remove(temp_path);
    report(platform, read_ok ? "Can't write " : "Can't read ", list_path);
    return 1;
  }
  // The new list is in place; a failed directory sync can at worst bring back
  // the old list after a power loss, which is whole as well.
  platform.sync_dir(list_path);
  if (areas) *areas = written;
  return 0;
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
