// convert.cc: the list conversion frame shared by every robot's rules.
#include "convert.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "durable_replace.h"
#include "list_merge.h"
#include "paths.h"
#include "robots/robots.h"

namespace {

// "Can't ... PATH: REASON".
void report(Platform& platform, const char* what, const char* path, const std::string& reason) {
  std::string text(what);
  text += shown_path(path);
  text += ": ";
  text += reason;
  text += '\n';
  platform.print(text);
}

}  // namespace

uint32_t convert_stream(TosserKind kind, TextReader& in, TextWriter& out,
                        uint64_t old_part, int64_t* new_text_start) {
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
  // Where no marker line says it first, the new text begins behind old_part.
  bool past_old_part = old_part == WHOLE_FILE;
  bool in_new_text = false;
  bool after_marker = false;
  bool after_reply = false;  // the reply behind the last marker has ended
  std::string hand_line;
  bool hand_through = false;  // the rest of a hand-added line follows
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
      after_marker = true;
      after_reply = false;
      if (kind == TOSSER_AUTO) enter(marked_kind(work_buf, n));
      continue;
    }
    if (!past_old_part && in.consumed() > old_part) {
      if (new_text_start && !in_new_text) *new_text_start = out.position();
      enter(kind);
      in_new_text = true;
      past_old_part = true;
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
    if (hand_through) {
      // The rest of a line that a person added: it goes out as it is, up
      // to a zero byte, which nothing we write holds.
      hand_through = !ends_line && len == n;
      out.write_piece(work_buf, len == n ? n : len);
      if (len != n) out.newline();
      if (!hand_through) state.long_line = false;
      continue;
    }
    // Behind a reply that an earlier version appended to the list itself,
    // after its tear or origin line, a line that the robot's rules pass
    // over but that is in the list's own form is one that a person added by
    // hand: it is an area, however long. The reply has ended there: what it
    // left open is ended first. The rules may edit the line: it is kept first.
    bool hand_written = after_reply && !state.quoting && starts_line && len == n &&
                        list_rules.written_form && list_rules.written_form(work_buf, n);
    if (hand_written) {
      if (rules->finish) rules->finish(state, out);
      hand_line.assign(work_buf, n);
    }
    // A tear line inside the request that a reply quotes ends nothing.
    bool ends_reply = after_marker && starts_line && !state.quoting &&
                      (starts_with(work_buf, n, "--- ") || starts_with(work_buf, n, "---\n") ||
                       starts_with(work_buf, n, " * Origin:"));
    // The rules of today's robots hold an area back until it is complete,
    // the others write it at once: either shows that they took the line.
    uint32_t touched = state.touched;
    int64_t before = out.position();
    if (rules->line) rules->line(work_buf, len, state, out);
    if (hand_written && state.touched == touched && out.position() == before) {
      if (rules->finish) rules->finish(state, out);
      out.write_piece(hand_line.data(), hand_line.size());
      state.areas++;
      hand_through = !ends_line;
    }
    if (ends_reply) after_reply = true;
  }
  // An old last line whose final piece filled the buffer to the end of the
  // file: it passed through whole, and its line end comes now.
  if (state.passing_through || hand_through) out.newline();
  if (rules->finish) rules->finish(state, out);
  return state.areas;
}

uint32_t ReplyConversion::convert(TosserKind kind, std::string_view text, TextWriter& out,
                                  bool more_follows) {
  const RobotRules& rules = robot_rules(kind);
  if (kind != kind_) {
    // Another robot's text: nothing of the last one's carries over.
    state_ = ConvertState();
    kind_ = kind;
  }
  state_.accepts = robot_rules(list_kind_).written_form;
  uint32_t before = state_.areas;
  StringSource source(text);
  TextReader in(source);
  char work_buf[LINE_CAPACITY];
  while (size_t n = in.read_line(work_buf)) {
    size_t len = in.first_zero();
    if (work_buf[n - 1] != '\n' && n < LINE_CAPACITY - 1) {
      // A reply's last line without its line end is a whole line.
      if (len == n) ++len;
      work_buf[n++] = '\n';
      work_buf[n] = '\0';
    }
    if (rules.line) rules.line(work_buf, len, state_, out);
  }
  // An area that cannot go on is this reply's.
  if (more_follows && !state_.open_area) robot::end_area(state_, out);
  if (!more_follows) {
    if (rules.finish) rules.finish(state_, out);
    uint32_t written = state_.areas - before;
    state_ = ConvertState();
    kind_ = TOSSER_KIND_COUNT;
    return written;
  }
  return state_.areas - before;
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
// The list as read through its handle; offset is how far the reads got.
struct ListSource : ByteSource {
  ListSource(Platform& platform, int fd) : platform(platform), fd(fd) {}
  int64_t read(char* buf, size_t size) override {
    int64_t n = platform.read(fd, buf, size);
    if (n > 0) offset += n;
    return n;
  }
  Platform& platform;
  int fd;
  int64_t offset = 0;
};

struct StagingSink : ByteSink {
  StagingSink(Platform& platform, const TextReader& input, ListSource* list,
              const char* temp_path, unsigned mode)
      : platform(platform), input(input), list(list), staged(platform, temp_path), mode(mode) {}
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
  // into it: they are what the new list begins with. They come from the
  // handle that was read, never from whatever the name leads to by now,
  // and the reads go on where they were.
  bool begin_staging(int64_t size) {
    if (!staged.create(mode)) {
      open_failed = true;
      reason = staged.reason();
      return false;
    }
    out_fd = staged.fd();
    file = new FileSink(platform, out_fd);
    if (size == 0) return true;
    if (!list || !platform.seek(list->fd, 0)) {
      read_failed = true;
      reason = platform.error_reason();
      return false;
    }
    StreamBuffer block(STREAM_BLOCK);
    int64_t left = size;
    while (left > 0) {
      int64_t n = platform.read(list->fd, block.data(),
                                static_cast<size_t>(std::min<int64_t>(left, STREAM_BLOCK)));
      if (n <= 0) {
        read_failed = true;
        reason = n < 0 ? platform.error_reason() : "it became shorter while it was read";
        break;
      }
      if (!file->write(block.data(), static_cast<size_t>(n))) {
        reason = platform.error_reason();
        break;
      }
      left -= n;
    }
    if (!platform.seek(list->fd, list->offset)) read_failed = true;
    return left == 0 && !read_failed;
  }

  Platform& platform;
  const TextReader& input;
  ListSource* list;  // null when there is no list
  StagedFile staged;
  unsigned mode;
  int64_t position = 0;  // while comparing: where the next byte goes
  int64_t extent = 0;    // while comparing: the output's length
  int out_fd = -1;
  FileSink* file = nullptr;
  bool open_failed = false;
  bool read_failed = false;
  std::string reason;  // of the first failure here
};

bool same_version(const FileInfo& a, const FileInfo& b) {
  return a.exists && b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.mtime_ns == b.mtime_ns && a.ctime_ns == b.ctime_ns;
}

// A leftover temporary file of a killed run beside a list that needs no
// rewriting: a regular file of that name is ours and goes; a link or
// anything else is left alone.
void remove_stale_temp(Platform& platform, const char* temp_path) {
  std::string resolved;
  if (platform.real_path(temp_path, resolved) && resolved == temp_path &&
      platform.stat(temp_path).is_regular)
    platform.remove(temp_path);
}

}  // namespace

namespace {

uint32_t convert_job_stream(const ListJob& job, TextReader& in, TextWriter& out,
                            int64_t* new_text_start) {
  return convert_stream(job.kind, in, out, job.old_part, new_text_start);
}

}  // namespace

int convert_list(Platform& platform, const ListJob& job, ListOutcome& outcome) {
  const char* name = job.name ? job.name : job.path;
  if (std::strcmp(job.temp_path, job.path) == 0) {
    // A list named like its own temporary file cannot be staged beside itself.
    report(platform, "Can't write ", name, "it has the temporary file's name");
    return 1;
  }
  ListMerge* merge = job.merge;
  int in_fd = job.opened ? job.in_fd : platform.open_read(job.path);
  std::string open_reason = in_fd < 0 ? platform.error_reason() : std::string();
  // The first replies of a list that does not exist yet make it.
  bool list_missing = in_fd < 0 && !platform.stat(job.path).exists;
  bool no_list = list_missing && merge;
  if (in_fd < 0 && !no_list) {
    // A list that is there but cannot be read is named; one that the
    // caller opened was named by it already.
    if (!job.opened && !list_missing) report(platform, "Can't read ", name, open_reason);
    return 1;
  }
  FileInfo list_info = no_list ? FileInfo() : platform.stat_handle(in_fd);
  auto close_input = [&] {
    if (in_fd >= 0) platform.close(in_fd);
  };

  StringSource no_text("");
  if (merge && same_version(list_info, job.clean_version)) merge->take_as_each_area_once();
  if (merge && merge->needs_count_pass()) {
    // Whether the gone areas may go depends on how many the list holds:
    // counted first, on a pass that writes nothing.
    FileSource counted_source(platform, in_fd);
    StringSource empty("");
    TextReader counted(no_list ? static_cast<ByteSource&>(empty) : counted_source);
    TextWriter counter(merge->counting_sink(), STREAM_BLOCK / 4);
    convert_job_stream(job, counted, counter, nullptr);
    counter.flush();
    merge->decide_pruning();
    if (counted.failed() || (!no_list && !platform.seek(in_fd, 0))) {
      std::string reason = platform.error_reason();
      close_input();
      report(platform, "Can't read ", name, reason);
      return 1;
    }
  }

  ListSource source(platform, in_fd);
  TextReader in_file(no_list ? static_cast<ByteSource&>(no_text) : source);
  StagingSink sink(platform, in_file, no_list ? nullptr : &source, job.temp_path,
                   list_info.exists ? list_info.mode : 0644);
  // The new areas are seen on the way to the staging sink.
  NewAreas unused;
  NewAreas& areas = job.new_areas ? *job.new_areas : unused;
  areas.clear();
  TagSink tags(&sink, areas);
  ByteSink& first_sink = job.new_areas ? static_cast<ByteSink&>(tags) : sink;
  // What the writer hands over at once then always lies within the reader's
  // last two blocks, so that it can be compared: half the reader's block,
  // or a quarter for each of the two buffers around a merge.
  BufferedSink merged(first_sink, STREAM_BLOCK / 4);
  ByteSink& writer_sink = merge ? merge->filter(merged) : first_sink;
  TextWriter out_file(writer_sink, merge ? STREAM_BLOCK / 4 : STREAM_BLOCK / 2);
  int64_t* new_text_start = job.new_areas && !merge ? &areas.new_text_start : nullptr;
  uint32_t written = convert_job_stream(job, in_file, out_file, new_text_start);
  bool read_ok = !in_file.failed();
  std::string reason = read_ok ? std::string() : platform.error_reason();
  bool write_ok = out_file.flush();
  if (!write_ok && reason.empty()) reason = sink.reason.empty() ? platform.error_reason() : sink.reason;
  if (merge) {
    // The replies' areas that the list did not hold come behind it.
    write_ok = write_ok && merge->end_old();
    areas.new_text_start = merged.position;
    written = merge->append_new();
    write_ok = write_ok && !merge->failed() && merged.flush();
    if (!write_ok && reason.empty()) reason = sink.reason.empty() ? platform.error_reason() : sink.reason;
  }
  tags.finish();
  if (read_ok && write_ok && !sink.file &&
      (sink.extent != static_cast<int64_t>(in_file.consumed()) ||
       in_file.consumed() != static_cast<uint64_t>(list_info.size))) {
    // The new list is the old one cut short: a difference at its end.
    write_ok = sink.begin_staging(sink.extent);
    if (!write_ok && reason.empty()) reason = sink.reason;
  }
  read_ok = read_ok && !sink.read_failed;
  outcome.file = FileInfo();
  if (sink.out_fd < 0) {
    // The version read is the one left, when it did not change while it was
    // read and the name still leads to it.
    FileInfo read_end = in_fd >= 0 ? platform.stat_handle(in_fd) : FileInfo();
    close_input();
    if (sink.open_failed || !read_ok || !write_ok) {
      report(platform, sink.open_failed ? "Can't open " : !read_ok ? "Can't read " : "Can't write ",
             name, reason.empty() ? sink.reason : reason);
      return 1;
    }
    bool still_read = same_version(read_end, list_info) &&
                      same_version(platform.stat(job.path), read_end);
    // The replies were found in the version read; when the name leads to
    // another file by now, that one has yet to get them.
    if (merge && !still_read && !(no_list && !platform.stat(job.path).exists))
      return LIST_REPLACED;
    if (still_read) outcome.file = read_end;
    remove_stale_temp(platform, job.temp_path);
    outcome.areas = written;
    outcome.unchanged = true;
    outcome.version = list_info;
    return 0;
  }
  if (write_ok && !sink.staged.seal()) {
    write_ok = false;
    reason = sink.staged.reason();
  }
  // The version that is about to become the list, as its own handle showed it.
  FileInfo staged = sink.staged.staged();
  if (read_ok && write_ok && job.before_replace && !job.before_replace(staged)) {
    write_ok = false;
    reason = platform.error_reason();
  }
  // The new list is made from the version read: it replaces that one only.
  // One written in place meanwhile, or another file put at the name, would
  // be lost under it; the caller starts over with what is there now. Looked
  // at last, after every sync that can take its time, so that a line the
  // sysop appends meanwhile is read again rather than lost.
  bool replaced = false;
  if (read_ok && write_ok) {
    FileInfo named = platform.stat(job.path);
    replaced = no_list ? named.exists
                       : !same_version(platform.stat_handle(in_fd), list_info) ||
                             !named.exists || named.device != list_info.device ||
                             named.inode != list_info.inode;
  }
  close_input();
  if (replaced) {
    sink.staged.discard();
    return LIST_REPLACED;
  }
  // A list made where there was none takes no file's place that came
  // meanwhile. A failed directory sync can at worst bring back the old list
  // after a power loss, which is whole as well.
  if (read_ok && write_ok && !sink.staged.place(job.path, !no_list, false)) {
    write_ok = false;
    reason = sink.staged.reason();
    if (sink.staged.target_taken()) {
      sink.staged.discard();
      return LIST_REPLACED;
    }
  }
  if (!read_ok || !write_ok) {
    sink.staged.discard();
    if (reason.empty()) reason = sink.reason.empty() ? platform.error_reason() : sink.reason;
    report(platform, read_ok ? "Can't write " : "Can't read ", name, reason);
    return 1;
  }
  outcome.durable = sink.staged.durable();
  // The rename changed the file's change time: the name's look gives that,
  // and counts only when it is still the file written, as it was written.
  FileInfo named = platform.stat(job.path);
  if (staged.exists && named.exists && named.device == staged.device &&
      named.inode == staged.inode && named.size == staged.size &&
      named.mtime_ns == staged.mtime_ns)
    outcome.file = named;
  outcome.areas = written;
  outcome.unchanged = false;
  outcome.version = staged;
  return 0;
}
