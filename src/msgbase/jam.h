// jam.h: netmail kept in a JAM message base (JAM-001, JAM(mbp) 1993).
#pragma once

#include <string>

#include "msgbase/message_base.h"

// The layout relied on, all numbers little-endian:
//
// BASE.jhr starts with a 1024-byte block: "JAM\0", DateCreated, ModCounter
// (offset 8), ActiveMsgs (12), PasswordCRC, BaseMsgNum (20), 1000 reserved
// bytes. Message headers follow one after another from offset 1024, each a
// 76-byte fixed part and SubfieldLen bytes of subfields:
//   0 "JAM\0"  4 Revision(16)  6 reserved(16)  8 SubfieldLen  12 TimesRead
//   16 MSGIDcrc  20 REPLYcrc  24 ReplyTo  28 Reply1st  32 ReplyNext
//   36 DateWritten  40 DateReceived  44 DateProcessed  48 MessageNumber
//   52 Attribute  56 Attribute2  60 Offset (into .jdt)  64 TxtLen
//   68 PasswordCRC  72 Cost
// A subfield is LoID(16), HiID(16), datlen(32) and datlen bytes: 0 OADDRESS,
// 1 DADDRESS ("Z:N/F.P@domain", .P left out for point 0), 2 SENDERNAME,
// 3 RECEIVERNAME, 4 MSGID, 5 REPLYID, 6 SUBJECT, 7 PID, 9-13 enclosed files
// and requests, 2000 FTSKLUDGE, 2003 FLAGS, 2004 TZUTCINFO. INTL, FMPT and
// TOPT are never subfields: their data is in the addresses.
// BASE.jdt holds the texts, TxtLen bytes at Offset; the lines end in CR.
// BASE.jdx holds 8 bytes per message number (record + BaseMsgNum): the
// CRC-32 of the lower-cased addressee and the header's offset in .jhr; both
// 0xffffffff for a number without a message.
// Attribute bits: 0x1 local, 0x2 in transit, 0x4 private, 0x8 read, 0x10
// sent, 0x20 kill/sent, 0x80 hold, 0x100 crash, 0x1000 file request, 0x2000
// file attach, 0x10000 receipt requested, 0x40000 orphan, 0x80000000
// deleted.
//
// Updates: a program that writes any of the files first locks the first byte
// of .jhr (and waits or gives up while another holds it); what it read may be
// used for the write only while it held the lock since, or while ModCounter
// is unchanged. Every change raises ModCounter. Deleting a message sets its
// deleted bit; ActiveMsgs counts the headers without it. The index record
// and the text stay as they are: the tosser's pack removes them.
//
// The order of a delete here: the deleted bit first, then ModCounter and
// ActiveMsgs in one write, then a sync. A crash between the two writes
// leaves the message deleted and ActiveMsgs one too high, which the next
// scan that may write (it sets ActiveMsgs to the count of the headers) or
// the tosser's pack puts right.
class JamBase : public MessageBase {
 public:
  explicit JamBase(Platform& platform) : platform_(platform) {}
  ~JamBase() override { close(); }

  static constexpr uint32_t MSG_LOCAL = 0x00000001;
  static constexpr uint32_t MSG_INTRANSIT = 0x00000002;
  static constexpr uint32_t MSG_PRIVATE = 0x00000004;
  static constexpr uint32_t MSG_READ = 0x00000008;
  static constexpr uint32_t MSG_SENT = 0x00000010;
  static constexpr uint32_t MSG_KILLSENT = 0x00000020;
  static constexpr uint32_t MSG_HOLD = 0x00000080;
  static constexpr uint32_t MSG_CRASH = 0x00000100;
  static constexpr uint32_t MSG_FILEREQUEST = 0x00001000;
  static constexpr uint32_t MSG_FILEATTACH = 0x00002000;
  static constexpr uint32_t MSG_RECEIPTREQ = 0x00010000;
  static constexpr uint32_t MSG_ORPHAN = 0x00040000;
  static constexpr uint32_t MSG_DELETED = 0x80000000;

  static constexpr size_t BASE_HEADER_SIZE = 1024;
  static constexpr size_t FIXED_HEADER_SIZE = 76;
  // No writer's header comes near this; a larger SubfieldLen is damage.
  static constexpr uint32_t MAX_SUBFIELD_LEN = 1024 * 1024;

  // The FTS-0001 bits of JAM's Attribute.
  static uint16_t fts_attributes(uint32_t attribute);

  bool open(const std::string& path, bool writable, std::string& reason) override;
  BaseResult scan(int wait_seconds, const std::function<void(const BaseMessage&)>& found,
                  std::string& reason) override;
  bool read_body(const BaseMessage& message, std::string& body, std::string& reason) override;
  BaseResult remove(const BaseMessage& message, const std::string& body, int wait_seconds,
                    std::string& reason) override;
  FileInfo header_file() override { return platform_.stat_handle(jhr_fd_); }
  std::string message_name(const BaseMessage& message) const override;
  void close() override;

 private:
  BaseResult lock(int wait_seconds, std::string& reason);
  void unlock();
  BaseResult check_unchanged(const BaseMessage& message, const std::string& body,
                             uint32_t base_msg_num, std::string& reason);

  Platform& platform_;
  std::string path_;      // without extension
  std::string header_name_;  // "netmail.jhr"
  std::string jhr_, jdt_, jdx_;
  int jhr_fd_ = -1, jdt_fd_ = -1, jdx_fd_ = -1;
  bool writable_ = false;
  bool locked_ = false;
  // From the last scan: ModCounter, and the messages not deleted then.
  bool scanned_ = false;
  uint32_t mod_counter_ = 0;
  uint32_t active_ = 0;
};
