// message_date.cc: a message's own date as its writer's clock gave it, to put replies in order.
#include "message_date.h"

#include <string>
#include <vector>

namespace {

// Days from 1970-01-01 to the date, by the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months 10 and 11 of the year before, so a leap day falls at the
  // year's end and shifts no later month.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March: 1 March gives 0, 1 January (1530 + 2) / 5 = 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years or 146097 days; 719468 is what 1970-01-01 itself comes to, which makes
  // that day 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Returns 0 for a field out of range, which callers pass on as no date. Negative clock values
// aren't checked: the callers' parsing can't produce them.
int64_t seconds_of(int64_t year, int month, int day, int hour, int minute, int second) {
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
      minute > 59 || second > 59)
    return 0;
  return days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
         hour * 3600 + minute * 60 + second;
}

bool number_of(const std::string& word, int& n) {
  // Four digits at most keep n from overflowing. On failure n may hold a part of the number.
  if (word.empty() || word.size() > 4) return false;
  n = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return true;
}

int month_of(const std::string& word) {
  static const char* const MONTHS[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                       "jul", "aug", "sep", "oct", "nov", "dec"};
  if (word.size() != 3) return 0;
  std::string lower;
  for (char c : word) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (int i = 0; i < 12; ++i)
    if (lower == MONTHS[i]) return i + 1;
  return 0;
}

}  // namespace

int64_t fts_date_seconds(std::string_view field) {
  // The field ends at its zero byte.
  size_t zero = field.find('\0');
  if (zero != std::string_view::npos) field = field.substr(0, zero);
  std::vector<std::string> words;
  std::string word;
  for (char c : field) {
    if (c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  // SEAdog's weekday goes first.
  int day = 0;
  // A first word that is no number is dropped, leaving day, month, year and clock; day is read
  // again below.
  if (!words.empty() && !number_of(words[0], day)) words.erase(words.begin());
  int year = 0;
  if (words.size() != 4 || !number_of(words[0], day) || !number_of(words[2], year)) return 0;
  int month = month_of(words[1]);
  if (!month) return 0;
  // Two-digit years turn at 80: 79 becomes 2079, 80 becomes 1980.
  if (year < 100) year += year < 80 ? 2000 : 1900;
  const std::string& clock = words[3];
  int parts[3] = {0, 0, 0};
  size_t count = 0, start = 0;
  for (;;) {
    size_t colon = clock.find(':', start);
    // The count is tested first, as a fourth part would be written behind parts.
    if (count == 3 ||
        !number_of(clock.substr(start, colon == std::string::npos ? colon : colon - start),
                   parts[count]))
      return 0;
    ++count;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  // Seconds may be missing and stay 0, but an hour alone is refused.
  if (count < 2) return 0;
  return seconds_of(year, month, day, parts[0], parts[1], parts[2]);
}

// Up to two days ahead of now is accepted; anything later becomes 0, like an unreadable date.
int64_t trusted_date(int64_t written, int64_t now_seconds) {
  return written > now_seconds + 2 * 86400 ? 0 : written;
}

int64_t dos_stamp_seconds(uint16_t date, uint16_t time) {
  if (date == 0) return 0;
  // Seven bits of years since 1980, four of month, five of day: 0x5821 is 2024-01-01. Seconds are
  // stored halved.
  return seconds_of(1980 + (date >> 9), date >> 5 & 15, date & 31, time >> 11, time >> 5 & 63,
                    (time & 31) * 2);
}
