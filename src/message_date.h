// message_date.h: a message's own date as its writer's clock gave it, to put replies in order.
#pragma once

#include <cstdint>
#include <string_view>

// Seconds since 1970 of a date taken as it is written, without a time zone:
// a robot's replies compare by its own clock. 0 where the date cannot be read.
//
// A stored message's date field: "01 Jan 86  02:34:56" or SEAdog's
// "Mon  1 Jan 86 02:34"; a two-digit year below 80 is of the 2000s.
int64_t fts_date_seconds(std::string_view field);
// Squish's DOS stamp: the date's day, month and years since 1980, the
// time's two-second steps, minutes and hours.
int64_t dos_stamp_seconds(uint16_t date, uint16_t time);

// The date as far as it can be trusted: one more than two days ahead of the
// clock (now_seconds since 1970; a day covers any time zone) is a writer's
// wrong clock, and taken as unknown, so that it never puts every later
// reply behind it.
int64_t trusted_date(int64_t written, int64_t now_seconds);
