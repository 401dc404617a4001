// Clocks and the millisecond tick counter. Date-times are doubles counting days since 1899-12-30
// (the fraction is the time of day), so they compare and subtract like the stored values.
#pragma once

#include <cstdint>

namespace XPlatform {

using TDateTime = double;

// Milliseconds since an arbitrary start, monotonic; wraps like a 32-bit tick counter.
uint32_t GetTickCount();
uint64_t GetTickCount64();

TDateTime Now();     // local date and time
TDateTime NowUtc();  // universal time, to the millisecond
TDateTime Today();   // local date, time 0
TDateTime TimeOfDay();  // local time of day only

TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0);
void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& minute, int& second, int& msec);
// Seconds since 1970-01-01 00:00 (UTC or local, as given) to a date-time and back.
TDateTime UnixToDateTime(double unixSeconds);
double DateTimeToUnix(TDateTime dt);

}  // namespace XPlatform
