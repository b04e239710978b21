// request.cc: the list requests: which uplinks get one, their bytes, and writing them safely.
#include "request.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base_harvest.h"
#include "durable_replace.h"
#include "message.h"
#include "msgbase/message_base.h"
#include "netmail_out.h"
#include "paths.h"
#include "robots/robots.h"

namespace {

// How many taken numbers a run steps over before it gives up: each is a
// message that another program wrote between the scan and the rename.
constexpr int NUMBER_ATTEMPTS = 1000;

void put_u16(std::string& out, size_t offset, uint32_t value) {
  out[offset] = static_cast<char>(value & 0xFF);
  out[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// A name field: the text, cut to leave room for the zero byte, then zeros.
void put_text(std::string& out, size_t offset, size_t width, const std::string& text) {
  size_t len = std::min(text.size(), width - 1);
  std::memcpy(&out[offset], text.data(), len);
}

// "DD Mon YY  HH:MM:SS", the FTS-0001 date.
std::string fido_date(const LocalTime& t) {
  static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int month = t.month >= 1 && t.month <= 12 ? t.month - 1 : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%02d %s %02d  %02d:%02d:%02d", t.day % 100, MONTHS[month],
                t.year % 100, t.hour % 100, t.minute % 100, t.second % 100);
  return text;
}

std::string join(const std::string& dir, const char* name) { return dir + name; }

// Reads the last serial given out into last: 0 when the file is missing, as
// before the node's first request. False when it is there but cannot be
// read or holds no serial: counting again from the clock could repeat one.
bool read_last_serial(Platform& platform, const std::string& path, uint64_t& last,
                      std::string& reason) {
  last = 0;
  int fd = platform.open_read(path.c_str());
  if (fd < 0) {
    reason = platform.error_reason();
    return !platform.stat(path.c_str()).exists;
  }
  char text[32] = {};
  int64_t n = platform.read(fd, text, sizeof text - 1);
  if (n < 0) reason = platform.error_reason();
  platform.close(fd);
  reason = n < 0 ? reason : "it holds no serial number";
  if (n <= 0) return false;
  int64_t i = 0;
  for (; i < n && i < 8; ++i) {
    char c = text[i];
    // Upper-case digits too, as an editor or another program may write them.
    char lower = static_cast<char>(fold_case(static_cast<unsigned char>(c)));
    int digit = c >= '0' && c <= '9' ? c - '0' : lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
    if (digit < 0) break;
    last = last * 16 + static_cast<uint64_t>(digit);
  }
  return i == 8 && (i == n || text[i] == '\n');
}

// Writes data to path through a new file at temp_path, so that path always
// holds one whole text.
bool replace_file(Platform& platform, const std::string& path, const std::string& temp_path,
                  const std::string& data, std::string& reason) {
  StagedFile file(platform, temp_path);
  bool ok = file.create(0644) && file.write(data.data(), data.size()) && file.seal() &&
            file.place(path.c_str(), true);
  if (!ok) {
    reason = file.reason();
    file.discard();
  }
  return ok;
}

// The highest message number in dir; false when dir cannot be read.
bool highest_message_number(Platform& platform, const std::string& dir, uint32_t& highest) {
  highest = 0;
  return platform.list_files(dir.c_str(), [&](const char* name) {
    highest = std::max(highest, message_number(name));
  });
}

}  // namespace

// Serials come after the last one given out and not below the clock's
// seconds, so that a lost file does not bring old serials back. The file is
// on the disk before any serial is used: a run that dies later leaves a
// gap, never a repeat.
bool reserve_serials(Platform& platform, const std::string& dir, uint32_t count,
                     uint32_t& first) {
  std::string path = join(dir, SERIAL_FILE_NAME);
  uint64_t last = 0;
  std::string reason;
  if (!read_last_serial(platform, path, last, reason)) {
    platform.print("Can't read " + path + ": " + reason + "\n");
    return false;
  }
  uint64_t now = static_cast<uint64_t>(platform.now_ns() / 1000000000);
  uint64_t start = std::max(last + 1, now & 0xFFFFFFFFu);
  bool written = start + count - 1 <= UINT32_MAX;
  char text[16];
  std::snprintf(text, sizeof text, "%08x\n",
                static_cast<unsigned>((start + count - 1) & 0xFFFFFFFFu));
  reason = "no serial number is left";
  if (written && !replace_file(platform, path, path + ".tmp", text, reason)) written = false;
  if (!written) {
    platform.print("Can't write " + path + ": " + reason + "\n");
    return false;
  }
  first = static_cast<uint32_t>(start);
  return true;
}

std::string build_request(const RequestMessage& m) {
  std::string out(MSG_HEADER_SIZE, '\0');
  put_text(out, MSG_FROM_OFFSET, MSG_NAME_SIZE, m.from_name);
  put_text(out, MSG_TO_OFFSET, MSG_NAME_SIZE, m.to_name);
  put_text(out, MSG_SUBJECT_OFFSET, MSG_SUBJECT_SIZE, m.password);
  put_text(out, MSG_DATE_OFFSET, MSG_DATE_SIZE, fido_date(m.time));
  put_u16(out, MSG_DEST_NODE_OFFSET, m.dest.node);
  put_u16(out, MSG_ORIG_NODE_OFFSET, m.orig.node);
  put_u16(out, MSG_ORIG_NET_OFFSET, m.orig.net);
  put_u16(out, MSG_DEST_NET_OFFSET, m.dest.net);
  // The zone and point words that tossers of *.msg read where they can.
  put_u16(out, MSG_DEST_ZONE_OFFSET, m.dest.zone);
  put_u16(out, MSG_ORIG_ZONE_OFFSET, m.orig.zone);
  put_u16(out, MSG_DEST_POINT_OFFSET, m.dest.point);
  put_u16(out, MSG_ORIG_POINT_OFFSET, m.orig.point);
  put_u16(out, MSG_ATTRIBUTE_OFFSET, m.attributes);

  // INTL even within one zone: a tosser routes a message without one by
  // its default zone, which for another network's uplink is the wrong one.
  FtnAddress dest_node = m.dest, orig_node = m.orig;
  dest_node.point = orig_node.point = 0;
  out += "\x01INTL " + address_text(dest_node) + " " + address_text(orig_node) + "\r";
  if (m.orig.point) out += "\x01" "FMPT " + std::to_string(m.orig.point) + "\r";
  if (m.dest.point) out += "\x01TOPT " + std::to_string(m.dest.point) + "\r";
  char serial[16];
  std::snprintf(serial, sizeof serial, "%08x", static_cast<unsigned>(m.serial));
  out += "\x01MSGID: " + address_text(m.orig) + " " + serial + "\r";
  out += "\x01PID: " + m.program + "\r";
  out += m.command;
  out += "--- " + m.program + "\r";
  out += '\0';
  return out;
}

RequestPlan plan_requests(const Config& config, const char* program) {
  RequestPlan plan;
  for (uint32_t i = 0; i < config.uplink_count; ++i) {
    const UplinkEntry& uplink = config.uplinks[i];
    if (!uplink.password[0]) continue;
    std::string address = uplink.address_text;
    if (uplink.address.any_zone) {
      plan.problems.push_back("No request to " + address + ": its address has no zone");
      continue;
    }
    PlannedRequest request;
    request.uplink = i;
    RequestMessage& m = request.message;
    m.dest = uplink.address;
    if (!own_address_for(config, uplink.address, m.orig, m.from_name)) {
      plan.problems.push_back("No request to " + address + ": no own address in zone " +
                              std::to_string(uplink.address.zone));
      continue;
    }
    const RobotRules& robot = robot_rules(uplink.kind);
    m.to_name = uplink.robot_to[0] ? uplink.robot_to : robot.request_to;
    bool twice = std::any_of(plan.requests.begin(), plan.requests.end(),
                             [&](const PlannedRequest& r) {
                               return same_node(r.message.dest, m.dest) &&
                                      equals_ignoring_case(r.message.to_name, m.to_name);
                             });
    if (twice) continue;
    m.password = uplink.password;
    m.command = robot.list_command;
    m.program = program;
    plan.requests.push_back(request);
  }
  return plan;
}

void leave_waiting_requests(Platform& platform, const Config& config, RequestPlan& plan,
                            std::vector<std::string>& waiting) {
  if (plan.requests.empty()) return;
  // An unsent message that answers to a planned request takes it out of
  // the plan; a message without the zone word matches any zone.
  auto found_waiting = [&](const std::string& to, const std::string& subject, uint16_t zone,
                           uint16_t net, uint16_t node, uint16_t point, uint16_t attributes,
                           const std::string& name) {
    if (attributes & FTS_SENT) return;
    auto waits = [&](const PlannedRequest& request) {
      const RequestMessage& m = request.message;
      return node == m.dest.node && net == m.dest.net && (zone == 0 || zone == m.dest.zone) &&
             point == m.dest.point && equals_ignoring_case(to, m.to_name) &&
             subject == m.password;
    };
    auto found = std::find_if(plan.requests.begin(), plan.requests.end(), waits);
    if (found == plan.requests.end()) return;
    waiting.push_back(std::string("Request to ") + config.uplinks[found->uplink].address_text +
                      " still waits in " + shown_path(name) + ": not written again");
    plan.requests.erase(found);
  };
  NetmailTarget target = outgoing_netmail(config);
  if (target.kind != NetmailKind::DIRECTORY) {
    // The base that the requests go into, read without its lock: a message
    // that another program adds meanwhile is at worst asked for twice.
    std::unique_ptr<MessageBase> base = make_message_base(platform, config.bases[0].kind);
    std::string reason;
    if (!base->open(target.path, false, reason)) return;  // the write says why
    std::string dir = target.path.substr(0, target.path.size() - file_name(target.path).size());
    base->scan(
        0,
        [&](const BaseMessage& message) {
          found_waiting(message.to, message.subject, message.dest.zone, message.dest.net,
                        message.dest.node, message.dest.point, message.attributes,
                        dir + base->message_name(message));
        },
        reason);
    base->close();
    return;
  }
  std::string dir = config.netmail_dir;
  std::vector<std::string> names;
  if (!platform.list_files(*config.netmail_dir ? config.netmail_dir : "./", [&](const char* name) {
        if (message_number(name)) names.emplace_back(name);
      }))
    return;
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return message_number(a.c_str()) < message_number(b.c_str());
  });
  unsigned char raw[MSG_HEADER_SIZE];
  for (const std::string& name : names) {
    std::string path = join(dir, name.c_str());
    int fd = platform.open_read(path.c_str());
    if (fd < 0) continue;
    int64_t got = platform.read(fd, reinterpret_cast<char*>(raw), sizeof raw);
    platform.close(fd);
    if (got != static_cast<int64_t>(sizeof raw)) continue;
    MsgHeader header = parse_msg_header(raw);
    // The zone and point words of the header, where the request wrote them.
    uint16_t zone = static_cast<uint16_t>(raw[176] | (raw[177] << 8));
    uint16_t point = static_cast<uint16_t>(raw[180] | (raw[181] << 8));
    found_waiting(header.to_user_name, header.subject, zone, header.dest_net, header.dest_node,
                  point, header.attribute, path);
  }
}

uint32_t message_number(const char* name) {
  size_t len = std::strlen(name);
  if (len < 4 || !equals_ignoring_case(std::string_view(name + len - 4), ".msg")) return 0;
  uint64_t n = 0;
  for (const char* p = name; is_digit(static_cast<unsigned char>(*p)); ++p) {
    n = n * 10 + static_cast<uint64_t>(*p - '0');
    if (n > UINT32_MAX) return UINT32_MAX;
  }
  return static_cast<uint32_t>(n);
}

uint32_t next_message_number(uint32_t highest) {
  if (highest == UINT32_MAX) return 0;
  return std::max<uint32_t>(highest + 1, 2);
}

bool place_message_file(Platform& platform, const std::string& dir, const std::string& bytes,
                        std::string& msg_path, std::string& reason, bool& fatal) {
  fatal = false;
  std::string temp_path = join(dir, REQUEST_TEMP_NAME);
  uint32_t highest = 0;
  if (!highest_message_number(platform, dir, highest)) {
    reason = "Can't read " + (dir.empty() ? std::string("./") : dir) + ": " +
             platform.error_reason();
    fatal = true;
    return false;
  }
  // The file a run left behind when it died goes first: this run holds the
  // lock, so no other run is writing it. Group-readable for a tosser that
  // runs under another user of the group, less what the umask takes; never
  // readable by others, as the subject is the password.
  StagedFile file(platform, temp_path);
  bool ok = file.create(0660 & ~platform.creation_mask()) &&
            file.write(bytes.data(), bytes.size()) && file.seal();
  // A number that a tosser took meanwhile is stepped over, never replaced.
  bool placed = false;
  uint32_t number = next_message_number(highest);
  for (int attempt = 0; ok && number && attempt < NUMBER_ATTEMPTS && !placed; ++attempt, ++number) {
    msg_path = join(dir, (std::to_string(number) + ".msg").c_str());
    placed = file.place(msg_path.c_str(), false, false);
    if (!placed && !file.target_taken()) break;
  }
  if (!placed) {
    file.discard();
    reason = ok && file.failed() == REPLACE_DONE
                 ? std::string("no free message number")
                 : "can't " + std::string(replace_step_name(file.failed())) + " " + temp_path +
                       ": " + file.reason();
    return false;
  }
  return true;
}

int write_requests(Platform& platform, const Config& config, const RequestPlan& plan,
                   int wait_seconds, Console* report, RunLog* log) {
  if (plan.requests.empty()) return 0;
  uint32_t serial = 0;
  if (!reserve_serials(platform, run_directory(config),
                       static_cast<uint32_t>(plan.requests.size()), serial))
    return 1;
  int status = 0;
  for (const PlannedRequest& request : plan.requests) {
    const UplinkEntry& uplink = config.uplinks[request.uplink];
    std::string failure = std::string("Can't write the request to ") + uplink.address_text;
    RequestMessage m = request.message;
    m.serial = serial++;
    m.time = platform.local_time(platform.now_ns());
    std::string where, reason;
    bool fatal = false;
    if (!write_netmail(platform, config, m, wait_seconds, where, reason, fatal)) {
      if (fatal) {
        platform.print(reason + "\n");
        return 1;
      }
      platform.print(failure + ": " + reason + "\n");
      status = 1;
      continue;
    }
    std::string done = std::string("the list from ") + uplink.address_text + " to " +
                       m.to_name + ": " + where;
    if (log) log->write(LOG_DONE, "requested " + done);
    if (report) report->print("Requested " + done + "\n");
  }
  return status;
}
