// source_kinds.cc: the table of message sources, one row per kind.
#include "source_kinds.h"

#include "base_source.h"
#include "directory_source.h"
#include "msgbase/jam.h"
#include "msgbase/squish.h"

namespace {

template <typename Base>
std::unique_ptr<MessageBase> make_reader(Platform& platform) {
  return std::make_unique<Base>(platform);
}

template <typename Base>
std::unique_ptr<MessageSource> make_base(Platform& platform) {
  return make_base_source(platform, make_reader<Base>(platform));
}

// A base format is a reader of its own (a MessageBase) and a row here.
const SourceKind SOURCE_KINDS[] = {
    {"msg", make_directory_source, nullptr},
    {"jam", make_base<JamBase>, make_reader<JamBase>},
    {"squish", make_base<SquishBase>, make_reader<SquishBase>},
};

}  // namespace

std::span<const SourceKind> source_kinds() { return SOURCE_KINDS; }

const SourceKind* find_source_kind(std::string_view word) {
  for (const SourceKind& kind : SOURCE_KINDS)
    if (kind.word == word) return &kind;
  return nullptr;
}

const SourceKind& base_source_kind(BaseKind kind) {
  // The configuration's jam= and squish= keys.
  return *find_source_kind(kind == BASE_SQUISH ? "squish" : "jam");
}

std::unique_ptr<MessageBase> make_message_base(Platform& platform, BaseKind kind) {
  return base_source_kind(kind).make_base(platform);
}
