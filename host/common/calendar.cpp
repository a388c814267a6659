/*
 * Counts the whole days before the date, then adds the time in seconds.
 */
#include "host/common/calendar.h"

uint32_t secondsSince1901(int year, int month, int day, int hour, int minute, int second) {
  static const uint32_t cumulativeDays[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  if (month < 1 || month > 12) month = 1;
  uint32_t years = static_cast<uint32_t>(year - 1901);
  // years / 4 counts the leap days of finished years: 1905 gives 1, for 1904.
  uint32_t days = years * 365 + years / 4 + cumulativeDays[month - 1] + static_cast<uint32_t>(day - 1);
  if (month > 2 && year % 4 == 0) days += 1;
  return days * 86400 + static_cast<uint32_t>(hour * 3600 + minute * 60 + second);
}
