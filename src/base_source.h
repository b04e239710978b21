// base_source.h: a JAM or Squish netmail base as a message source.
#pragma once

#include <memory>

#include "message_source.h"
#include "msgbase/message_base.h"
#include "platform.h"

// The source of a base of any kind that MessageBase reads.
std::unique_ptr<MessageSource> make_base_source(Platform& platform,
                                                std::unique_ptr<MessageBase> base);

// The message for good, as the journal records where a reply came from:
// the base's header file, the header's place and a hash of its bytes.
FileVersion base_message_version(const FileInfo& header_file, const BaseMessage& message);
