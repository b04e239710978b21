// base_harvest.h: the replies in JAM and Squish netmail bases, harvested by the same tests as stored messages.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "decision.h"
#include "harvest.h"
#include "msgbase/message_base.h"
#include "platform.h"
#include "quorvex.h"

std::unique_ptr<MessageBase> make_message_base(Platform& platform, BaseKind kind);

// A base message as the run's lines name it: the base's header file and the
// message's number, "/var/spool/ftn/netmail.jhr#12".
std::string base_message_name(const NetmailBase& base, const MessageBase& opened,
                              const BaseMessage& message);

// A reply of a base that the tests took, with its text.
struct BaseReply {
  std::string name;
  BaseMessage message;
  std::string text;
  MessageDecision decision;
};

// Opens the base (for deletes too when writable), scans it under its lock
// and decides every message; the replies to take go to replies, the rest is
// said as for stored messages. False, said, when the base cannot be read or
// its lock was kept for the whole wait: nothing of it is touched then.
// left counts the replies said to stay ("No areas in").
bool decide_base(Platform& platform, const Config& config, const NetmailBase& base,
                 MessageBase& opened, bool writable, int lock_wait,
                 const std::vector<std::string>* list_paths, std::vector<BaseReply>& replies,
                 HarvestReport* report, uint32_t* left = nullptr);

// decide_base hands on a later part of a split reply that yields no area:
// it is taken where it continues a reply whose part before it was taken in
// the run (true, its verdict TAKE), and otherwise said to stay (false).
bool continues_reply(Platform& platform, BaseReply& reply, const ReplyParts& parts,
                     uint32_t* left);

// Harvests every base of the configuration in the file's order: each reply
// goes into its list and is then deleted from the base, under the base's lock.
void harvest_bases(Platform& platform, const Config& config, HarvestReport& report,
                   const std::vector<std::string>* list_paths, int lock_wait);
