// run_log_test.cc: the log's line form.
#include "run_log.h"

#include <gtest/gtest.h>

namespace {

// Pins the line's layout: mark, two-digit day before the month's name, time, unpadded number,
// text; an inner line break becomes a blank, a final one is not doubled.
TEST(RunLog, LineForm) {
  LocalTime t;
  t.month = 12, t.day = 2, t.hour = 8, t.minute = 4, t.second = 9;
  EXPECT_EQ(log_line('+', t, 1234, "harvested netmail/12.msg -> fe.lst"),
            "+ 02 Dec 08:04:09 [1234] harvested netmail/12.msg -> fe.lst\n");
  EXPECT_EQ(log_line('!', t, 7, "Incorrect line in config ignored:\nbogus\n"),
            "! 02 Dec 08:04:09 [7] Incorrect line in config ignored: bogus\n");
}

}  // namespace
