// digest.h: the sysop's netmail digest of the areas that a run found new or gone.
#pragma once

#include <string>
#include <vector>

#include "console.h"
#include "list_merge.h"
#include "platform.h"
#include "quorvex.h"
#include "run_log.h"

// The digest's subject, and its sender: the program's name.
constexpr char DIGEST_SUBJECT[] = "New and gone areas";
constexpr char DIGEST_FROM[] = "quorvex";

// What one uplink's list gained and lost in a run.
struct DigestSection {
  std::string address;  // as its node= line writes it
  std::string list;     // the list as configured
  std::vector<std::string> new_tags, new_descriptions;  // the first NEW_AREAS_SHOWN
  size_t new_count = 0;
  GoneAreas gone;
};

// The message's text: a section for each list, each line ended by CR.
std::string digest_text(const std::vector<DigestSection>& sections);

// How many new and gone areas the sections hold.
size_t digest_new_count(const std::vector<DigestSection>& sections);
size_t digest_gone_count(const std::vector<DigestSection>& sections);

// "Would report N new and M gone areas to SYSOP": the dry run's line.
std::string digest_forecast(const Config& config, size_t new_count, size_t gone_count);

// Writes the digest of sections to the sysop at the node's own address, in
// the node's netmail (as requests go), under the run's lock: Private and
// Local, so that the harvest never takes it and the tosser keeps it. The
// lists' changes are on the disk before: a run that dies while it writes
// the digest has it written once or not at all, never twice. Nothing is
// written for no sections. report and log as for write_requests. Returns
// false, said, when it could not be written.
bool write_digest(Platform& platform, const Config& config,
                  const std::vector<DigestSection>& sections, const char* program,
                  int wait_seconds, Console* report, RunLog* log);
