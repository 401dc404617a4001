/*
 * Converts between the system clocks and day-count date-times. Wall-clock Unix milliseconds become
 * days by dividing by 86400 seconds and adding the epoch's day number. Calendar fields go through
 * day counts relative to the same epoch, using the era-based Gregorian conversions below. The tick
 * counters use the steady clock instead, so changes to the wall clock do not affect them.
 */
#include "platform/clock.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace XPlatform {

namespace {
constexpr double kUnixEpoch = 25569.0;  // 1970-01-01 as a day number
constexpr double kSecondsPerDay = 86400.0;

// Days from civil (proleptic Gregorian), after H. Hinnant's algorithm.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March so that the leap day falls last; January and February belong to
  // the year before.
  y -= m <= 2;
  // This is floor division by 400 for negative years too; 146097 is the number of days in 400
  // Gregorian years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  // Inverts DaysFromCivil: adding back the offset subtracted there makes day 0 the start of an
  // era.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

int64_t UnixMillisNow() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

uint64_t GetTickCount64() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Truncation keeps the low 32 bits, so the value wraps to 0 every 2^32 ms, about 49.7 days.
uint32_t GetTickCount() { return static_cast<uint32_t>(GetTickCount64()); }

// Example: 86400 seconds gives 25569 + 1 = 25570.0.
TDateTime UnixToDateTime(double unixSeconds) { return kUnixEpoch + unixSeconds / kSecondsPerDay; }

double DateTimeToUnix(TDateTime dt) { return (dt - kUnixEpoch) * kSecondsPerDay; }

TDateTime NowUtc() { return UnixToDateTime(static_cast<double>(UnixMillisNow()) / 1000.0); }

TDateTime Now() {
  int64_t ms = UnixMillisNow();
  time_t secs = static_cast<time_t>(ms / 1000);
  struct tm local;
  localtime_r(&secs, &local);
  // tm_gmtoff is the local offset in seconds (+3600 for one hour east), so the result is local
  // wall time on the same day scale.
  return UnixToDateTime(static_cast<double>(ms) / 1000.0 + static_cast<double>(local.tm_gmtoff));
}

// floor drops the time-of-day fraction, rounding down to the day's start for negative day counts
// as well.
TDateTime Today() { return std::floor(Now()); }

TDateTime TimeOfDay() {
  TDateTime n = Now();
  return n - std::floor(n);
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
  double days = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day))) + kUnixEpoch;
  // Example: hour 12 adds 43200000 / 86400000 = 0.5 day.
  return days + (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / (kSecondsPerDay * 1000.0);
}

void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& minute, int& second, int& msec) {
  // Rounding to whole milliseconds first keeps a value such as 0.5 day from decoding as
  // 11:59:59.999 through floating-point error.
  int64_t totalMs = static_cast<int64_t>(std::llround(dt * kSecondsPerDay * 1000.0));
  int64_t dayMs = static_cast<int64_t>(kSecondsPerDay * 1000);
  int64_t days = totalMs / dayMs, rest = totalMs % dayMs;
  // Integer division truncates toward zero, so a negative date-time leaves a negative remainder.
  // Borrowing one day brings rest into 0..86399999: for example, totalMs -1 becomes day -1, rest
  // 86399999, which is 23:59:59.999.
  if (rest < 0) {
    rest += dayMs;
    --days;
  }
  CivilFromDays(days - static_cast<int64_t>(kUnixEpoch), year, month, day);
  hour = static_cast<int>(rest / 3600000);
  minute = static_cast<int>(rest / 60000 % 60);
  second = static_cast<int>(rest / 1000 % 60);
  msec = static_cast<int>(rest % 1000);
}

}  // namespace XPlatform
