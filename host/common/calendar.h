// Local dates as the image counts them.
#ifndef PLOVEX_CALENDAR_H
#define PLOVEX_CALENDAR_H

#include <cstdint>

// A local date and time (month 1-12) as seconds since 1 Jan 1901, counting
// every fourth year as a leap year; wraps as an unsigned 32-bit value.
uint32_t secondsSince1901(int year, int month, int day, int hour, int minute, int second);

#endif
