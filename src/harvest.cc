// harvest.cc: the netmail list harvester.
#include "harvest.h"

#include <algorithm>
#include <cstring>

#include "robots.h"

namespace {

uint16_t get_u16(const unsigned char* raw, size_t offset) {
  return static_cast<uint16_t>(raw[offset] | (raw[offset + 1] << 8));
}

std::string get_text(const unsigned char* raw, size_t offset, size_t width) {
  const char* field = reinterpret_cast<const char*>(raw + offset);
  const void* zero = std::memchr(field, 0, width);
  size_t len = zero ? static_cast<size_t>(static_cast<const char*>(zero) - field) : width;
  return std::string(field, len);
}

void report_path(Platform& platform, const char* what, const std::string& path) {
  platform.print(what + path + "\n");
}

// Takes an append back: the list is cut to its old size, or removed when this
// message created it.
void undo_append(Platform& platform, const char* list, bool existed, int64_t size_before) {
  if (!existed) {
    platform.remove(list);
    return;
  }
  int fd = platform.open_read_write(list);
  if (fd < 0) return;
  if (platform.truncate(fd, size_before)) platform.sync(fd);
  platform.close(fd);
}

// Reads up to size bytes; fewer only at the end of the file or on an error.
int64_t read_fully(Platform& platform, int fd, char* buf, size_t size) {
  size_t got = 0;
  while (got < size) {
    int64_t n = platform.read(fd, buf + got, size - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(got);
}

// Appends the body behind the header to the list; true when all of it is in
// the list file and on the disk.
bool append_body(Platform& platform, int msg_fd, int list_fd, std::vector<char>& block) {
  FileSink sink(platform, list_fd);
  TextWriter out_file(sink);
  BodyState state = LINE_START;
  while (state != BODY_END) {
    int64_t n = platform.read(msg_fd, block.data(), block.size());
    if (n < 0) return false;
    if (n == 0) break;
    state = copy_body(state, block.data(), static_cast<size_t>(n), out_file);
  }
  return out_file.flush() && platform.sync(list_fd);
}

// Records a message appended at offset of its list, read by the rules of kind.
void note_harvested(HarvestReport& report, const std::string& msg_path,
                    const UplinkEntry& uplink, int64_t offset, TosserKind kind) {
  auto it = std::find_if(report.lists.begin(), report.lists.end(),
                         [&](const HarvestedList& l) { return l.path == uplink.path; });
  if (it == report.lists.end()) {
    report.lists.push_back({uplink.path, offset, {}});
    it = report.lists.end() - 1;
  }
  if (uplink.kind != TOSSER_AUTO) kind = uplink.kind;
  if (it->segments.empty() || it->segments.back().kind != kind)
    it->segments.push_back({static_cast<uint64_t>(offset), kind});
  std::string line = msg_path + " -> " + uplink.path;
  if (uplink.kind == TOSSER_AUTO) line += std::string(" (") + robot_rules(kind).word + ")";
  report.messages.push_back(line);
}

}  // namespace

MsgHeader parse_msg_header(const unsigned char* raw) {
  MsgHeader h;
  h.from_user_name = get_text(raw, 0, MSG_NAME_SIZE);
  h.to_user_name = get_text(raw, 36, MSG_NAME_SIZE);
  h.subject = get_text(raw, 72, MSG_SUBJECT_SIZE);
  h.dest_node = get_u16(raw, 166);
  h.orig_node = get_u16(raw, 168);
  h.orig_net = get_u16(raw, 172);
  h.dest_net = get_u16(raw, 174);
  h.attribute = get_u16(raw, 186);
  return h;
}

int select_uplink(const MsgHeader& header, const Config& config) {
  if (header.attribute & MSG_REFUSED_ATTRIBUTES) return -1;
  if (header.dest_net != config.own_net || header.dest_node != config.own_node) return -1;
  int slot = -1;
  for (uint32_t i = 0; i < config.uplink_count; ++i) {
    const UplinkEntry& uplink = config.uplinks[i];
    if (uplink.net == header.orig_net && uplink.node == header.orig_node) {
      slot = static_cast<int>(i);
      break;
    }
  }
  if (slot < 0) return -1;
  if (!equals_ignoring_case(header.to_user_name, config.sysop_name)) return -1;
  return robot_header_matches(config.uplinks[slot], header) ? slot : -1;
}

BodyState copy_body(BodyState state, const char* data, size_t size, TextWriter& out) {
  const char* end = data + size;
  const char* p = data;
  while (p != end) {
    switch (state) {
      case LINE_START:
        if (*p == 0x01) {
          state = CONTROL_LINE;
          ++p;
          break;
        }
        state = TEXT_LINE;
        [[fallthrough]];
      case TEXT_LINE: {
        // A run of text up to the CR that ends the line or the zero byte that
        // ends the body; an LF inside it goes out as CR LF like any newline.
        const char* run = p;
        while (p != end && *p != '\r' && *p != '\0') ++p;
        out.write(run, static_cast<size_t>(p - run));
        if (p == end) break;
        if (*p == '\0') return BODY_END;
        out.newline();
        ++p;
        state = LINE_START;
        break;
      }
      case CONTROL_LINE:
        while (p != end && *p != '\r' && *p != '\0') ++p;
        if (p == end) break;
        if (*p == '\0') return BODY_END;
        ++p;
        state = LINE_START;
        break;
      case BODY_END:
        return BODY_END;
    }
  }
  return state;
}

bool is_message_name(const char* name) {
  size_t len = std::strlen(name);
  if (len < 4) return false;
  const char* ext = name + len - 4;
  return ext[0] == '.' && fold_case(static_cast<unsigned char>(ext[1])) == 'm' &&
         fold_case(static_cast<unsigned char>(ext[2])) == 's' &&
         fold_case(static_cast<unsigned char>(ext[3])) == 'g';
}

bool message_name_less(const char* a, const char* b) {
  auto digits = [](const char* s) {
    size_t n = 0;
    while (is_digit(static_cast<unsigned char>(s[n]))) ++n;
    return n;
  };
  size_t da = digits(a), db = digits(b);
  if ((da == 0) != (db == 0)) return da != 0;  // numbered names first
  if (da && db) {
    // Compare the numbers by value, however many digits they have.
    const char* na = a;
    const char* nb = b;
    while (da > 1 && *na == '0') ++na, --da;
    while (db > 1 && *nb == '0') ++nb, --db;
    if (da != db) return da < db;
    int order = std::memcmp(na, nb, da);
    if (order != 0) return order < 0;
  }
  return std::strcmp(a, b) < 0;
}

void harvest_netmail(Platform& platform, const Config& config, HarvestReport& report) {
  // All names of the directory, end to end in one arena.
  std::string names;
  std::vector<uint32_t> offsets;
  bool listed = platform.list_files(config.netmail_dir, [&](const char* name) {
    if (!is_message_name(name)) return;
    offsets.push_back(static_cast<uint32_t>(names.size()));
    names.append(name);
    names.push_back('\0');
  });
  if (!listed || offsets.empty()) return;
  std::sort(offsets.begin(), offsets.end(), [&](uint32_t a, uint32_t b) {
    return message_name_less(names.c_str() + a, names.c_str() + b);
  });

  std::vector<char> block(STREAM_BLOCK);
  unsigned char msg_header[MSG_HEADER_SIZE];
  std::string msg_path;
  for (uint32_t offset : offsets) {
    msg_path.assign(config.netmail_dir);
    msg_path.append(names.c_str() + offset);
    int msg_fd = platform.open_read_write(msg_path.c_str());
    if (msg_fd < 0) continue;
    // A message whose owner may not write it is read-only, even for root.
    FileInfo msg_info = platform.stat_handle(msg_fd);
    if (!msg_info.owner_writable ||
        read_fully(platform, msg_fd, reinterpret_cast<char*>(msg_header),
                   MSG_HEADER_SIZE) != static_cast<int64_t>(MSG_HEADER_SIZE)) {
      platform.close(msg_fd);
      continue;
    }
    MsgHeader header = parse_msg_header(msg_header);
    int slot = select_uplink(header, config);
    if (slot < 0) {
      platform.close(msg_fd);
      continue;
    }
    ReplyCheck check =
        check_reply(platform, msg_path.c_str(), msg_info, header, config.uplinks[slot], block);
    if (check.verdict != LIST_REPLY) {
      if (check.verdict == NO_AREAS) report_path(platform, "No areas in ", msg_path);
      platform.close(msg_fd);
      continue;
    }

    const char* list = config.uplinks[slot].path;
    FileInfo list_info = platform.stat(list);
    bool existed = list_info.exists;
    int64_t size_before = existed ? list_info.size : 0;
    int list_fd = platform.open_append(list);
    if (list_fd < 0) {
      report_path(platform, "Can't open ", list);
      platform.close(msg_fd);
      continue;
    }
    bool ok = append_body(platform, msg_fd, list_fd, block);
    ok = platform.close(list_fd) && ok;
    if (ok && !existed) ok = platform.sync_dir(list);
    if (!ok) {
      undo_append(platform, list, existed, size_before);
      report_path(platform, "Can't write ", list);
      platform.close(msg_fd);
      continue;
    }
    platform.close(msg_fd);
    platform.remove(msg_path.c_str());

    note_harvested(report, msg_path, config.uplinks[slot], size_before, check.kind);
  }
}
