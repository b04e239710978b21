// source_kinds.h: the table of message sources, one row per kind: its word and its maker.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "message_source.h"
#include "msgbase/message_base.h"
#include "platform.h"
#include "quorvex.h"

// A kind of source: its word and its maker. One row per kind.
struct SourceKind {
  std::string_view word;
  std::unique_ptr<MessageSource> (*make)(Platform& platform);
  // A base kind's reader alone, for what reads a base beside the harvest
  // (the requests that still wait in it); null for the directory.
  std::unique_ptr<MessageBase> (*make_base)(Platform& platform);
};
std::span<const SourceKind> source_kinds();
// The row of a word ("msg", "jam", "squish"); null for an unknown word.
const SourceKind* find_source_kind(std::string_view word);
// The row of a base that the configuration names.
const SourceKind& base_source_kind(BaseKind kind);
// The reader of a base of that kind.
std::unique_ptr<MessageBase> make_message_base(Platform& platform, BaseKind kind);
