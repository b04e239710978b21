// digest.cc: the netmail digest of new and gone areas, built and written as the node's own message.
#include "digest.h"

#include "msgbase/message_base.h"
#include "netmail_out.h"
#include "new_areas.h"
#include "paths.h"
#include "request.h"

namespace {

std::string counted(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The own address the digest is addressed to: the address= one, in the
// zone of the first uplink where it was written without one (the message
// needs a zone for its INTL line). False when no zone is known.
bool own_address(const Config& config, FtnAddress& own) {
  own = config.address;
  own.any_zone = false;
  if (!config.address.any_zone) return true;
  for (uint32_t i = 0; i < config.uplink_count; ++i) {
    if (config.uplinks[i].address.any_zone) continue;
    own.zone = config.uplinks[i].address.zone;
    return true;
  }
  return false;
}

}  // namespace

size_t digest_new_count(const std::vector<DigestSection>& sections) {
  size_t n = 0;
  for (const DigestSection& s : sections) n += s.new_count;
  return n;
}

size_t digest_gone_count(const std::vector<DigestSection>& sections) {
  size_t n = 0;
  for (const DigestSection& s : sections) n += s.gone.count;
  return n;
}

std::string digest_forecast(const Config& config, size_t new_count, size_t gone_count) {
  return "Would report " + std::to_string(new_count) + " new and " + std::to_string(gone_count) +
         " gone areas to " + config.sysop_name;
}

std::string digest_text(const std::vector<DigestSection>& sections) {
  std::string text = "New and gone areas in the uplinks' lists: " +
                     counted(digest_new_count(sections), "new area", "new areas") + ", " +
                     counted(digest_gone_count(sections), "gone area", "gone areas") + ".\r";
  for (const DigestSection& s : sections) {
    text += "\r" + s.address + ", " + shown_path(s.list) + ":\r";
    for (size_t i = 0; i < s.new_tags.size(); ++i) {
      text += "  New area " + shown_text(s.new_tags[i]);
      if (i < s.new_descriptions.size() && !s.new_descriptions[i].empty()) {
        text += ' ';
        text += shown_text(s.new_descriptions[i]);
      }
      text += "\r";
    }
    if (s.new_count > s.new_tags.size())
      text += "  and " + std::to_string(s.new_count - s.new_tags.size()) + " more new areas\r";
    // What became of the gone areas: taken out, or kept (pruning off, or a
    // guard kept them).
    const char* fate = s.gone.pruned ? " (pruned)" : s.gone.kept_because ? " (kept by a guard)"
                                                                          : " (kept)";
    for (const std::string& tag : s.gone.shown) text += "  Gone area " + shown_text(tag) + fate + "\r";
    if (s.gone.count > s.gone.shown.size())
      text += "  and " + std::to_string(s.gone.count - s.gone.shown.size()) + " more gone areas" +
              fate + "\r";
    if (s.gone.count && s.gone.kept_because)
      text += std::string("  Gone areas kept: ") + s.gone.kept_because + "\r";
  }
  return text;
}

bool write_digest(Platform& platform, const Config& config,
                  const std::vector<DigestSection>& sections, const char* program,
                  int wait_seconds, Console* report, RunLog* log) {
  if (sections.empty()) return true;
  const std::string failure = "Can't write the digest of new and gone areas";
  RequestMessage m;
  if (!own_address(config, m.orig)) {
    platform.print(failure + ": the own address has no zone\n");
    return false;
  }
  m.dest = m.orig;
  m.from_name = DIGEST_FROM;
  m.to_name = config.sysop_name;
  m.password = DIGEST_SUBJECT;
  m.command = digest_text(sections);
  m.program = program;
  // For the sysop to read here, so no Kill/Sent; marked Sent, as a
  // tosser's scan sends every unsent local message, even one to the node
  // itself (CrashMail's then tosses it back in as a second copy).
  m.attributes = FTS_PRIVATE | FTS_LOCAL | FTS_SENT;
  if (!reserve_serials(platform, run_directory(config), 1, m.serial)) return false;
  m.time = platform.local_time(platform.now_ns());
  std::string where, reason;
  bool fatal = false;
  if (!write_netmail(platform, config, m, wait_seconds, where, reason, fatal)) {
    platform.print((fatal ? reason : failure + ": " + reason) + "\n");
    return false;
  }
  std::string done = "Reported " + std::to_string(digest_new_count(sections)) + " new and " +
                     std::to_string(digest_gone_count(sections)) + " gone areas to " +
                     config.sysop_name + ": " + where;
  if (log) log->write(LOG_DONE, "r" + done.substr(1));
  if (report) report->print(done + "\n");
  return true;
}
