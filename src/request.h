// request.h: the %LIST requests to the uplinks' robots, built and written as stored messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console.h"
#include "message.h"
#include "platform.h"
#include "quorvex.h"
#include "run_log.h"

// The file in the netmail directory that remembers the last MSGID serial
// this node gave out, so that no serial is ever used twice.
constexpr char SERIAL_FILE_NAME[] = "quorvex.msgid";
// The name a request is written under before it becomes N.msg.
constexpr char REQUEST_TEMP_NAME[] = "quorvex-request.tmp";

// The attribute bits of a request: Private, Kill/Sent and Local. Local
// keeps the harvest off it: a reply is never a local message.
constexpr uint16_t REQUEST_ATTRIBUTES = FTS_PRIVATE | FTS_KILL_SENT | FTS_LOCAL;

// What one request says. Both addresses carry their zones.
struct RequestMessage {
  std::string from_name;  // the sysop at the own address
  std::string to_name;    // the name the robot listens to
  std::string password;   // the subject
  std::string command;    // the body's lines before the tear line, each ended by CR
  FtnAddress orig;        // the own address in the uplink's network
  FtnAddress dest;        // the uplink
  uint32_t serial = 0;    // the MSGID's serial
  LocalTime time;         // when it is written
  std::string program;    // "quorvex 1.0.0": PID and tear line
  uint16_t attributes = REQUEST_ATTRIBUTES;  // FTS-0001's bits
};

// The message's bytes: the 190-byte header, the control lines (INTL always,
// FMPT and TOPT for points, MSGID, PID), the command, the tear line and the
// zero byte that ends a finished message.
std::string build_request(const RequestMessage& message);

// One request to write: the uplink's slot and the message without its
// serial and time.
struct PlannedRequest {
  uint32_t uplink = 0;
  RequestMessage message;
};

// The requests of a run: one per robot of every uplink with a password; an
// uplink that shares its address and robot with an earlier one adds none.
// problems holds a line for each uplink that gets no request and why.
struct RequestPlan {
  std::vector<PlannedRequest> requests;
  std::vector<std::string> problems;
};
RequestPlan plan_requests(const Config& config, const char* program);

// Takes out of the plan each request that an earlier run wrote and that
// still waits in the node's netmail (the directory, or the base of a node
// whose netmail is only in bases), not yet sent: the same robot at the same
// address, with the same password, without the Sent bit. waiting gets
// a line for each ("Request to ADDRESS still waits in MSG: not written
// again"). A message that cannot be read is no request.
void leave_waiting_requests(Platform& platform, const Config& config, RequestPlan& plan,
                            std::vector<std::string>& waiting);

// The number of a message name that a tosser of *.msg reads as one: the
// digits the name begins with, of a name that ends in ".msg" in any case;
// 0 for any other name. Beyond 32 bits counts as the largest number.
uint32_t message_number(const char* name);

// The number for a new message among those of names: above every one, and
// never 1, the highwater mark of many tossers.
uint32_t next_message_number(uint32_t highest);

// Gives bytes, a whole stored message, a new number in dir: written under
// REQUEST_TEMP_NAME, synced, then renamed to a number above every *.msg
// there, never over a file. path receives the message's path; on failure
// reason says why, and fatal tells that dir itself cannot be read (reason
// is then the whole line). The caller holds the run's lock.
bool place_message_file(Platform& platform, const std::string& dir, const std::string& bytes,
                        std::string& path, std::string& reason, bool& fatal);

// Writes the planned requests into the node's netmail (see
// outgoing_netmail: the directory or a base, whose lock is waited for up to
// wait_seconds), under the run's lock. report, when given, gets a line per
// request written (the -v report); the log, when open, gets one anyway.
// Returns 0 when every request was written, 1 otherwise; each failure is
// printed. A password is never printed.
int write_requests(Platform& platform, const Config& config, const RequestPlan& plan,
                   int wait_seconds, Console* report, RunLog* log);

// Reserves count MSGID serials in the serial file of dir, first receiving
// the first; false, said, when the file cannot be read or written.
bool reserve_serials(Platform& platform, const std::string& dir, uint32_t count, uint32_t& first);
