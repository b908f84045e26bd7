#pragma once
// Points in time as files give them: GPX times (UTC), a camera's capture time (its own clock,
// usually local time) and offsets from UTC. A time is seconds since 1970-01-01 00:00:00 on the
// clock it was read from, in the proleptic Gregorian calendar without leap seconds.

#include <optional>
#include <string>
#include <string_view>

namespace tarnik {

// Seconds since 1970-01-01 00:00:00 of a civil date and time. No range checks.
double seconds_from_civil(int year, int month, int day, int hour, int minute, double second);

// A GPX <time>: "2024-07-14T08:10:05Z", fractional seconds allowed, "Z" or an offset ("+02:00",
// "+0200") or nothing (taken as UTC) behind it; "t"/"z" and a blank for "T" are read too.
// Seconds since 1970 UTC; nothing when the text is not such a time.
std::optional<double> parse_gpx_time(std::string_view text);

// EXIF DateTimeOriginal, "2024:07:14 10:32:05", on the camera's clock; `sub_seconds` is
// SubSecTimeOriginal ("45" = 0.45 s), ignored when it is not digits. Nothing for blanks or an
// unreadable date.
std::optional<double> parse_exif_date_time(std::string_view text, std::string_view sub_seconds);

// How far a clock is ahead of UTC, in seconds: "+02:00", "-05:30", "+2", "2:03:30", "5.5" (hours)
// and "Z" for none; the sign is optional, at most 99 hours. Nothing for anything else.
std::optional<double> parse_utc_offset(std::string_view text);

// "2024-07-14 08:10:05" (whole seconds, rounded down) for a time in seconds since 1970.
std::string format_date_time(double seconds);

// "+02:00", "-05:30", "+02:03:30" (seconds only when there are any).
std::string format_utc_offset(double seconds);

} // namespace tarnik
