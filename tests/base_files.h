// base_files.h: the tests' own JAM and Squish writers and checkers, written from the formats' documents.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One message to put into a base.
struct TestMessage {
  std::string from = "AreaFix";
  std::string to = "John Doe";
  std::string subject = "List of areas";
  std::string orig = "2:5020/52";  // Z:N/F[.P]
  std::string dest = "2:5020/1042";
  uint32_t attributes = 0;  // the base's own bits
  std::string text = "Area list\rFIDO.SYSOP Sysops\r";
  // JAM: further subfields (id, data); Squish: the control information.
  std::vector<std::pair<uint16_t, std::string>> subfields;
  std::string control;
  bool deleted = false;  // JAM only: written with the deleted bit
};

// JAM: path.jhr, .jdt, .jdx and an empty .jlr; message numbers from 1.
void write_jam(const std::string& path, const std::vector<TestMessage>& messages,
               uint32_t mod_counter = 7);

// What a reader written from JAM-001 finds in a base.
struct JamFindings {
  std::string problem;  // empty when the base is sound
  uint32_t mod_counter = 0;
  uint32_t active_msgs = 0;
  uint32_t headers = 0;
  std::vector<uint32_t> live;     // numbers of the messages not deleted
  std::vector<uint32_t> deleted;  // numbers of the deleted ones
  std::vector<std::string> live_subjects;
};
JamFindings read_jam(const std::string& path);

// Squish: path.sqd and .sqi; free_frames empty frames of 64 bytes are put in
// front of the messages and chained as the free chain; blank_records blank
// index records follow the messages', as MSGAPI's kills leave them.
void write_squish(const std::string& path, const std::vector<TestMessage>& messages,
                  int free_frames = 0, int blank_records = 0);

// What a reader written from the Squish file format finds: the message chain
// walked forward and backward, the free chain, the index.
struct SquishFindings {
  std::string problem;  // empty when the base is sound
  uint32_t num_msg = 0;
  uint32_t high_water = 0;  // the last message a scanner took, by its number
  std::vector<uint32_t> forward;   // frame offsets from begin_frame
  std::vector<uint32_t> backward;  // frame offsets from last_frame
  std::vector<uint32_t> free_chain;
  std::vector<std::string> subjects;  // of the forward chain
  std::vector<uint32_t> umsgids;      // of the forward chain
};
// strict: everything must agree; otherwise only what holds at every moment
// of a delete: the forward chain whole, every index record on it.
SquishFindings read_squish(const std::string& path, bool strict = true);

// The headers of a JAM base one by one, as they lie in .jhr.
struct JamHeader {
  uint32_t number = 0;
  uint32_t offset = 0;
  bool deleted = false;
  std::string subject;
};
std::vector<JamHeader> jam_headers(const std::string& path);
// Marks a message deleted the way JAM-001 says, as another program would.
bool jam_mark_deleted(const std::string& path, uint32_t number);
