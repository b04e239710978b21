// base_source.cc: a JAM or Squish netmail base as a message source.
#include "base_source.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "journal.h"
#include "paths.h"
#include "reply_text.h"
#include "text_stream.h"

FileVersion base_message_version(const FileInfo& header_file, const BaseMessage& message) {
  uint64_t hash = 1469598103934665603ULL;  // FNV-1a
  for (char c : message.stored_header) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  FileVersion version;
  version.device = header_file.device;
  version.inode = header_file.inode;
  version.size = message.header_offset;
  version.mtime_ns = static_cast<int64_t>(hash >> 1);
  return version;
}

namespace {

void say(Platform& platform, const std::string& text) { platform.print(text + "\n"); }

class BaseSource : public MessageSource {
 public:
  BaseSource(Platform& platform, std::unique_ptr<MessageBase> base)
      : platform_(platform), base_(std::move(base)), block_(STREAM_BLOCK) {}

  bool open(const char* path, const SourceRun& run, std::vector<std::string>& notes) override {
    run_ = run;
    path_ = path;
    std::string reason;
    if (!base_->open(path, run.writable, reason)) {
      say(platform_, std::string("Can't read ") + path + ": " + reason);
      return false;
    }
    // A delete that a run left cut short may be finished where its reply is
    // known to wait in a list's journal.
    if (run.writable && run.list_paths)
      base_->set_handed_over([this](const BaseMessage& message) {
        return any_journal_holds(platform_, *run_.list_paths,
                           base_message_version(base_->header_file(), message));
      });
    if (!scan(reason)) return false;
    if (base_->repaired())
      notes.push_back(std::string(path) + ": put right what a delete cut short left");
    decide_texts(notes);
    return true;
  }

  bool next(std::string& name, MessageDecision& decision) override {
    if (next_ >= entries_.size()) return false;
    const Entry& entry = entries_[next_++];
    name = entry.name;
    current_ = entry.candidate >= 0 ? &candidates_[static_cast<size_t>(entry.candidate)] : nullptr;
    if (current_) {
      decision = current_->decision;
    } else {
      decision = MessageDecision();
      decision.verdict = entry.verdict;
      decision.why = entry.why;
    }
    return true;
  }

  std::unique_ptr<ByteSource> text() override {
    return std::make_unique<ReplyTextSource>(platform_, current_->text, block_, false, nullptr);
  }

  FileVersion version() override {
    return base_message_version(base_->header_file(), current_->message);
  }

  // The candidate stays where the scan put it for as long as the source.
  Deleter keep() override {
    Candidate* held = current_;
    return [this, held](std::string& reason) {
      switch (base_->remove(held->message, held->text, run_.lock_wait, reason)) {
        case BaseResult::OK:
          return Removal::DONE;
        case BaseResult::BUSY:
          return Removal::BUSY;
        case BaseResult::CHANGED:
          return Removal::CHANGED;
        default:
          // The base may have been written.
          return Removal::BROKEN;
      }
    };
  }

 private:
  // One message of the base as its scan met it; only a candidate, whose
  // header leaves it a possible reply, is kept whole.
  struct Entry {
    std::string name;
    std::string why;
    MessageVerdict verdict = PASSED_OVER;
    int32_t candidate = -1;
    uint32_t number = 0;  // the base's number, whose order the base's messages go in
  };
  struct Candidate {
    BaseMessage message;
    std::string text;
    MessageDecision decision;
    bool found = false;  // the scan gave it whole
  };

  // "/var/spool/ftn/netmail.jhr#12": the base's header file and the number.
  std::string name_of(const BaseMessage& message) const {
    std::string_view path(path_);
    return shown_text(std::string(path.substr(0, path.size() - file_name(path).size())) +
                      base_->message_name(message));
  }

  // Reads every header under the base's lock and decides each on its header
  // fields; only the texts of the few candidates are read, after it.
  bool scan(std::string& reason) {
    std::unordered_map<int64_t, size_t> at;  // a candidate's header offset -> candidate
    std::unordered_set<int64_t> met;  // the headers recorded
    base_->set_wanted([&](const BaseMessage& message) {
      MessageDecision decision =
          decide_base_header(message, *run_.config, run_.list_paths, run_.every_message);
      const bool candidate = decision.verdict == TAKE;
      if (!candidate && !run_.every_message) return false;
      // A header met again is a scan that started over, after a repair.
      if (!met.insert(message.header_offset).second) {
        entries_.clear();
        candidates_.clear();
        at.clear();
        met.clear();
        met.insert(message.header_offset);
      }
      Entry entry;
      entry.name = name_of(message);
      entry.verdict = decision.verdict;
      entry.number = message.number;
      if (candidate) {
        at[message.header_offset] = candidates_.size();
        entry.candidate = static_cast<int32_t>(candidates_.size());
        candidates_.push_back({BaseMessage(), std::string(), std::move(decision)});
      } else {
        entry.why = std::move(decision.why);
      }
      entries_.push_back(std::move(entry));
      return candidate;
    });
    BaseResult scanned = base_->scan(
        run_.lock_wait,
        [&](const BaseMessage& message) {
          auto found = at.find(message.header_offset);
          if (found == at.end()) return;
          candidates_[found->second].message = message;
          candidates_[found->second].found = true;
        },
        reason);
    base_->set_wanted(nullptr);
    if (scanned == BaseResult::BUSY) {
      say(platform_, "Left " + path_ + " for the next run: " + reason);
      return false;
    }
    if (scanned != BaseResult::OK) {
      say(platform_, "Can't read " + path_ + ": " + reason);
      return false;
    }
    // The headers were met where they lie; the messages go in the order of
    // their numbers, as the base gives them.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.number < b.number; });
    return true;
  }

  // Decides each candidate with its text as the base stores it.
  void decide_texts(std::vector<std::string>& notes) {
    std::string reason;
    for (const Entry& entry : entries_) {
      if (entry.candidate < 0) continue;
      Candidate& candidate = candidates_[static_cast<size_t>(entry.candidate)];
      MessageDecision& decision = candidate.decision;
      if (!candidate.found) {
        decision.verdict = PASSED_OVER;
        decision.why = "its text cannot be read";
        continue;
      }
      if (!base_->read_body(candidate.message, candidate.text, reason)) {
        notes.push_back(entry.name + ": " + reason);
        decision.verdict = UNREADABLE;
        decision.why = "its text cannot be read";  // the log has why
        continue;
      }
      decision = decide_base_message(platform_, candidate.message, candidate.text, *run_.config,
                                     run_.list_paths, block_);
    }
  }

  Platform& platform_;
  std::unique_ptr<MessageBase> base_;
  SourceRun run_;
  std::string path_;
  std::vector<Entry> entries_;
  std::vector<Candidate> candidates_;
  size_t next_ = 0;
  Candidate* current_ = nullptr;
  std::vector<char> block_;
};

}  // namespace

std::unique_ptr<MessageSource> make_base_source(Platform& platform,
                                                std::unique_ptr<MessageBase> base) {
  return std::make_unique<BaseSource>(platform, std::move(base));
}
