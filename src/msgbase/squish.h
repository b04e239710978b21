// squish.h: netmail kept in a Squish message base (Squish Developers Kit 2.0).
#pragma once

#include <string>
#include <vector>

#include "msgbase/message_base.h"

// The layout relied on, all numbers little-endian, offsets into BASE.sqd:
//
// BASE.sqd starts with the 256-byte base header (SQBASE): 0 len(16) = 256,
// 4 num_msg, 8 high_msg (= num_msg), 12 skip_msg, 16 high_water (a message
// number), 20 uid (the next UMSGID), 24 base[80], 104 begin_frame,
// 108 last_frame, 112 free_frame, 116 last_free_frame, 120 end_frame (the
// file's end), 124 max_msg, 128 keep_days(16), 130 sz_sqhdr(16) = 28.
// Every message is a frame: a 28-byte frame header (SQHDR) 0 id = 0xafae4453,
// 4 next_frame, 8 prev_frame, 12 frame_length (the room after the header),
// 16 msg_length, 20 clen, 24 frame_type(16): 0 a message, 1 free; then
// msg_length bytes: the 238-byte XMSG, clen bytes of control information
// (^A-led kludges, ending at a zero byte or the field's end), and the text.
// XMSG: 0 attr(32), 4 from[36], 40 to[36], 76 subject[72], 148 orig and
// 156 dest (zone, net, node, point, 16 bits each), 164 date_written,
// 168 date_arrived, 172 utc_ofs(16), 174 replyto, 178 replies[9],
// 214 umsgid, 218 __ftsc_date[20]. attr's low 16 bits are FTS-0001's.
// The messages form a doubly-linked chain from begin_frame to last_frame
// (0 ends it both ways), in message-number order; the free frames form a
// second chain from free_frame to last_free_frame.
// BASE.sqi has one 12-byte record per message, in the chain's order (and so
// by rising UMSGID): frame offset, UMSGID, hash of the addressee; then blank
// records (0, 0xffffffff, 0xffffffff), one for each message that MSGAPI's
// kill took out since new messages last took their places: MSGAPI reads
// only num_msg records. While MSGAPI writes a new message, num_msg already
// counts it and its record has frame offset 0, its frame not on the chain
// yet; a message written anew in its frame has frame_type 2 meanwhile.
// Every record names a frame of at least its header (or is being written):
// an index far beyond what .sqd can hold is damage.
//
// Updates: a program that writes locks the first byte of .sqd, then reads
// the base header again. Deleting a message takes its frame out of the
// message chain (its neighbours' links, or begin_frame/last_frame), removes
// its index record, makes it a free frame at the end of the free chain and
// lowers num_msg, high_msg and (when at or above it) high_water. MSGAPI
// removes the record by moving the ones behind it down and writing a blank
// one at the end, so that the index keeps its length; GoldED+ cuts the file
// instead. Both are read by every library; a delete here does as MSGAPI.
//
// The order of a delete here: the index record first (one write: the
// records behind it and a blank one), then the message chain's links, then
// the frame into the free chain, then the base header, then a sync of both
// files. At every moment the chain walked forward from begin_frame is whole
// and every index record names a frame on it; a crash half-way leaves the
// message out of the index (no reader finds it) and the counts wrong, or,
// within the index's write, one record twice side by side. The next scan
// that may write finds such a base by its forward chain and index, which
// are whole, and puts the rest right from them: the index and its blank
// records, the back links, the counts and ends, the free chain's; a frame
// that the index lost but the chain still holds is taken out of it only
// when its reply is known to be handed over. A frame that was already off
// both chains goes into the free chain, where the frames lie one after
// another from the base header to end_frame (as every writer lays them);
// elsewhere it stays lost space until the tosser's pack.
//
// A message is known by its frame's place, its UMSGID and the bytes of its
// frame header, XMSG and control information, but for the frame's links:
// a delete of a neighbour, this run's own or another program's, rewrites
// them, and a delete checks them on their own (the neighbours must name
// the frame). After a delete that failed, the base gets no more deletes in
// that run.
class SquishBase : public MessageBase {
 public:
  explicit SquishBase(Platform& platform) : platform_(platform) {}
  ~SquishBase() override { close(); }

  static constexpr size_t BASE_HEADER_SIZE = 256;
  static constexpr size_t FRAME_HEADER_SIZE = 28;
  static constexpr size_t XMSG_SIZE = 238;
  static constexpr size_t INDEX_RECORD_SIZE = 12;
  static constexpr uint32_t FRAME_ID = 0xAFAE4453;
  static constexpr uint16_t FRAME_NORMAL = 0;
  static constexpr uint16_t FRAME_FREE = 1;

  bool open(const std::string& path, bool writable, std::string& reason) override;
  BaseResult scan(int wait_seconds, const std::function<void(const BaseMessage&)>& found,
                  std::string& reason) override;
  bool read_body(const BaseMessage& message, std::string& body, std::string& reason) override;
  BaseResult remove(const BaseMessage& message, const std::string& body, int wait_seconds,
                    std::string& reason) override;
  FileInfo header_file() override { return platform_.stat_handle(sqd_fd_); }
  std::string message_name(const BaseMessage& message) const override;
  void close() override;

 private:
  struct Frame {
    uint32_t next = 0, prev = 0, frame_length = 0, msg_length = 0, clen = 0;
    uint16_t type = 0;
  };
  BaseResult scan_locked(std::vector<BaseMessage>& found, std::string& reason);
  bool finish_cut_delete();
  BaseResult lock(int wait_seconds, std::string& reason);
  void unlock();
  bool read_frame(uint32_t offset, Frame& frame);
  bool write_u32(int fd, int64_t offset, uint32_t value);

  Platform& platform_;
  std::string data_name_;  // "netmail.sqd"
  std::string sqd_, sqi_;
  int sqd_fd_ = -1, sqi_fd_ = -1;
  bool writable_ = false;
  bool locked_ = false;
  bool broken_ = false;          // a delete failed in this run
  std::vector<uint32_t> deleted_;  // the numbers, as scanned, of this run's deletes
};
