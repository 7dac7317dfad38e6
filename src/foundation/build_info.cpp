#include "foundation/build_info.h"

#include <cstdio>
#include <cstdlib>

std::string engineReleaseVersion() { return ORVENDA_RELEASE_VERSION; }

// __DATE__ is "Mmm dd yyyy"; the day of the week is worked out.
std::string engineBuildDate() {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const std::string date = __DATE__;
  int month = 0;
  while (month < 12 && date.compare(0, 3, kMonths[month]) != 0) ++month;
  const int day = std::atoi(date.c_str() + 4);
  const int year = std::atoi(date.c_str() + 7);
  // Day of the week by Sakamoto's method.
  static const int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  int y = year - (month < 2 ? 1 : 0);
  int weekday = (y + y / 4 - y / 100 + y / 400 + kOffsets[month % 12] + day) % 7;
  char text[64];
  std::snprintf(text, sizeof(text), "%s %s %2d %s %d", kDays[weekday], kMonths[month % 12], day, __TIME__, year);
  return text;
}
