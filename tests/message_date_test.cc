// message_date_test.cc: a message's own date: stored headers, JAM's seconds, Squish's stamps.
#include "message_date.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MessageDate, StoredMessageDateForms) {
  struct Case {
    const char* field;
    int64_t seconds;
  } cases[] = {
      {"01 Jan 80  00:00:01", 315532801},
      {"01 Jan 79  00:00:00", 3439756800},  // 2079
      {"22 Dec 26  14:00:00", 1797948000},
      {"31 Dec 99  23:59:59", 946684799},
      {"29 Feb 24  12:30:00", 1709209800},
      {"Mon  1 Jan 86 02:34", 504930840},  // SEAdog's, without seconds
      {"01 jan 86  02:34:56", 504930896},  // the month in any case
      {"", 0},
      {"garbage", 0},
      {"32 Jan 86  02:34:56", 0},
      {"01 Foo 86  02:34:56", 0},
      {"01 Jan 86  25:34:56", 0},
      {"01 Jan 86", 0},
      {"01 Jan 86  02:34:56:07", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(fts_date_seconds(c.field), c.seconds);
  }
  // The field ends at its zero byte.
  EXPECT_EQ(fts_date_seconds(std::string("01 Jan 80  00:00:01\0junk", 24)), 315532801);
}

TEST(MessageDate, SquishStampsCountLikeTheStoredDate) {
  // 22 Dec 2026 14:00:00: years since 1980, month, day; hours, minutes, two-second steps.
  uint16_t date = static_cast<uint16_t>((46 << 9) | (12 << 5) | 22);
  uint16_t time = static_cast<uint16_t>((14 << 11) | (0 << 5) | 0);
  EXPECT_EQ(dos_stamp_seconds(date, time), fts_date_seconds("22 Dec 26  14:00:00"));
  EXPECT_EQ(dos_stamp_seconds(date, static_cast<uint16_t>(time | 3)), 1797948006);
  EXPECT_EQ(dos_stamp_seconds(0, 0), 0);  // none written
}

TEST(MessageDate, ADateFarAheadOfTheClockIsUnknown) {
  const int64_t now = 1797948000;
  EXPECT_EQ(trusted_date(now, now), now);
  EXPECT_EQ(trusted_date(now + 86400, now), now + 86400);  // another time zone
  EXPECT_EQ(trusted_date(now + 3 * 86400, now), 0);
  EXPECT_EQ(trusted_date(315532801, now), 315532801);
}

}  // namespace
