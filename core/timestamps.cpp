/*
 * Converts between timestamp text and seconds counted from the same day origin. The parsers run a
 * Cursor over trimmed text: read_date_time takes the fixed date and time fields, fraction and the
 * zone readers take what follows, valid checks the calendar, and seconds_from_civil counts seconds
 * through days_from_civil. The formatters go the other way through civil_from_days, writing whole
 * seconds and offsets as ±hh:mm, with seconds added only when nonzero. Every parser returns
 * nothing on a malformed date, time or offset, and on text left over.
 */
#include "core/timestamps.hpp"

#include "core/numbers.hpp"

#include <cmath>
#include <cstdint>

namespace tarnik {

namespace {

constexpr double SECONDS_PER_DAY = 86400;

// Days since 1970-01-01 of a civil date (H. Hinnant's algorithm, exact for every year).
std::int64_t days_from_civil(std::int64_t year, int month, int day) {
    // Years are counted from March so the leap day ends the year; January and February belong to
    // the year before.
    year -= month <= 2;
    // Floor division into 400-year eras, which also holds for negative years.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t year_of_era = year - era * 400;
    // Months counted from March, where (153 · m + 2) / 5 gives the days before month m. Example:
    // May is m = 2, giving 61 = 31 + 30.
    const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

struct Civil {
    std::int64_t year;
    int month, day;
};

Civil civil_from_days(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t day_of_era = days - era * 146097;
    // Removes one day per four years, adds one back per century and removes the era's last day, so
    // that dividing by 365 gives the year within the era.
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t mp = (5 * day_of_year + 2) / 153;
    const int day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
    // mp counts months from March and maps back to 1..12.
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February move into the next year, undoing the shift in days_from_civil.
    return {year_of_era + era * 400 + (month <= 2), month, day};
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads fields off the front of a text.
struct Cursor {
    std::string_view rest;

    // Exactly `count` digits.
    std::optional<int> digits(std::size_t count) {
        // On failure rest is left untouched, so a caller can try another form.
        if (rest.size() < count) return std::nullopt;
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (!is_digit(rest[i])) return std::nullopt;
            value = value * 10 + (rest[i] - '0');
        }
        rest.remove_prefix(count);
        return value;
    }

    // One or two digits.
    std::optional<int> short_number() {
        // Two digits when the second character is one, else one: "7:" reads 7, "12" reads 12.
        if (rest.size() >= 2 && is_digit(rest[1])) return digits(2);
        return digits(1);
    }

    bool take(char c) {
        if (rest.empty() || rest[0] != c) return false;
        rest.remove_prefix(1);
        return true;
    }

    bool take_any(std::string_view chars) {
        if (rest.empty() || chars.find(rest[0]) == std::string_view::npos) return false;
        rest.remove_prefix(1);
        return true;
    }

    // The fraction behind a decimal point: ".123" gives 0.123, nothing gives 0.
    std::optional<double> fraction() {
        // Either '.' or ',' is accepted. A separator with no digits behind it fails, while no
        // separator gives 0.
        if (!take('.') && !take(',')) return 0.0;
        double value = 0, unit = 0.1;
        std::size_t count = 0;
        while (count < rest.size() && is_digit(rest[count])) {
            value += unit * (rest[count] - '0');
            unit /= 10;
            ++count;
        }
        if (count == 0) return std::nullopt;
        rest.remove_prefix(count);
        return value;
    }
};

int days_in_month(std::int64_t year, int month) {
    constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: year 100 is not leap, year 400 is.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[month - 1];
}

struct DateTime {
    int year, month, day, hour, minute, second;
};

// "YYYY-MM-DD hh:mm:ss": `date_separator` between the date's fields, one of `time_separators`
// before the time. Not checked for range.
std::optional<DateTime> read_date_time(Cursor& at, char date_separator,
                                       std::string_view time_separators) {
    auto year = at.digits(4);
    if (!year || !at.take(date_separator)) return std::nullopt;
    auto month = at.digits(2);
    if (!month || !at.take(date_separator)) return std::nullopt;
    auto day = at.digits(2);
    // The date and time may be separated by any one of several characters, which GPX and EXIF use
    // differently.
    if (!day || !at.take_any(time_separators)) return std::nullopt;
    auto hour = at.digits(2);
    if (!hour || !at.take(':')) return std::nullopt;
    auto minute = at.digits(2);
    if (!minute || !at.take(':')) return std::nullopt;
    auto second = at.digits(2);
    if (!second) return std::nullopt;
    return DateTime{*year, *month, *day, *hour, *minute, *second};
}

// Whether the date exists and the time of day is one (a leap second allowed); `second` with its
// fraction.
bool valid(const DateTime& t, double second) {
    // The month range is checked before days_in_month indexes its table. second below 61 allows
    // 60.x for a leap second; no lower bounds are needed because digits never reads a negative
    // value.
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= days_in_month(t.year, t.month) &&
           t.hour <= 23 && t.minute <= 59 && second < 61;
}

double seconds_of(const DateTime& t, double fraction) {
    return seconds_from_civil(t.year, t.month, t.day, t.hour, t.minute, t.second + fraction);
}

// "HH:MM" or "HHMM" behind a sign already taken.
std::optional<double> zone_hours_minutes(Cursor& at) {
    auto hours = at.digits(2);
    if (!hours) return std::nullopt;
    // The colon is optional, so both "05:30" and "0530" read as 19800 s.
    at.take(':');
    auto minutes = at.digits(2);
    if (!minutes || *minutes > 59) return std::nullopt;
    return *hours * 3600.0 + *minutes * 60.0;
}

// Appends `value` (0 or more) with at least two digits.
void append_two_digits(std::string& text, int value) {
    if (value < 10) text += '0';
    text += std::to_string(value);
}

} // namespace

double seconds_from_civil(int year, int month, int day, int hour, int minute, double second) {
    return static_cast<double>(days_from_civil(year, month, day)) * SECONDS_PER_DAY +
           hour * 3600.0 + minute * 60.0 + second;
}

std::optional<double> parse_gpx_time(std::string_view text) {
    Cursor at{trim(text)};
    // 'T', 't' or a space between the date and the time.
    auto when = read_date_time(at, '-', "Tt ");
    if (!when) return std::nullopt;
    auto fraction = at.fraction();
    // Checked with the fraction included, so 60.5 s passes as a leap second and 61.0 fails.
    if (!fraction || !valid(*when, when->second + *fraction)) return std::nullopt;
    double offset = 0;
    // Z or z means UTC, and so does no zone at all.
    if (!at.take_any("Zz") && !at.rest.empty()) {
        const bool behind = at.take('-');
        if (!behind && !at.take('+')) return std::nullopt;
        auto zone = zone_hours_minutes(at);
        if (!zone) return std::nullopt;
        offset = behind ? -*zone : *zone;
    }
    if (!at.rest.empty()) return std::nullopt;
    // Subtracting the offset turns local time into UTC: 12:00+02:00 becomes 10:00.
    return seconds_of(*when, *fraction) - offset;
}

std::optional<double> parse_exif_date_time(std::string_view text, std::string_view sub_seconds) {
    Cursor at{trim(text)};
    auto when = read_date_time(at, ':', " ");
    // EXIF text carries neither fraction nor zone, so nothing may follow the seconds.
    if (!when || !at.rest.empty() || !valid(*when, when->second)) return std::nullopt;
    double fraction = 0;
    const std::string_view sub = trim(sub_seconds);
    // The sub-seconds are digits after an implied point: "5" gives 0.5, "050" gives 0.05. More
    // than nine digits, which would overflow int, or any non-digit leaves the fraction at 0
    // instead of failing.
    if (!sub.empty() && sub.size() <= 9) {
        Cursor digits{sub};
        if (auto value = digits.digits(sub.size())) fraction = *value / std::pow(10.0, sub.size());
    }
    return seconds_of(*when, fraction);
}

std::optional<double> parse_utc_offset(std::string_view text) {
    Cursor at{trim(text)};
    if (at.rest == "Z" || at.rest == "z") return 0.0;
    const bool behind = at.take('-');
    // The sign is optional; no sign means ahead of UTC.
    if (!behind) at.take('+');
    auto hours = at.short_number();
    if (!hours) return std::nullopt;
    double seconds = 0;
    // With a colon, minutes and optional seconds follow. Without one, a decimal fraction of hours
    // may follow: "+5.5" gives 19800 s.
    if (at.rest.starts_with(':')) {
        at.take(':');
        auto minutes = at.digits(2);
        if (!minutes || *minutes > 59) return std::nullopt;
        seconds = *hours * 3600.0 + *minutes * 60.0;
        if (at.take(':')) {
            auto extra = at.digits(2);
            if (!extra || *extra > 59) return std::nullopt;
            seconds += *extra;
        }
    } else {
        auto fraction = at.fraction();
        if (!fraction) return std::nullopt;
        seconds = (*hours + *fraction) * 3600.0;
    }
    if (!at.rest.empty()) return std::nullopt;
    return behind ? -seconds : seconds;
}

std::string format_date_time(double seconds) {
    // Flooring drops the fraction and moves negative times back to the earlier whole second.
    const double whole = std::floor(seconds);
    // Floored as well, so times before the origin fall on the previous day with a nonnegative
    // in_day.
    const auto days = static_cast<std::int64_t>(std::floor(whole / SECONDS_PER_DAY));
    const auto in_day = static_cast<int>(whole - static_cast<double>(days) * SECONDS_PER_DAY);
    const Civil date = civil_from_days(days);
    std::string text = std::to_string(date.year);
    // Years under four digits get leading zeros.
    text.insert(0, text.size() < 4 ? 4 - text.size() : 0, '0');
    append_two_digits(text += '-', date.month);
    append_two_digits(text += '-', date.day);
    append_two_digits(text += ' ', in_day / 3600);
    append_two_digits(text += ':', in_day / 60 % 60);
    append_two_digits(text += ':', in_day % 60);
    return text;
}

std::string format_utc_offset(double seconds) {
    // Rounded to whole seconds with the sign taken separately: −19800 gives "-05:30".
    const auto total = static_cast<long long>(std::llround(std::abs(seconds)));
    std::string text(1, seconds < 0 ? '-' : '+');
    append_two_digits(text, static_cast<int>(total / 3600));
    append_two_digits(text += ':', static_cast<int>(total / 60 % 60));
    if (total % 60 != 0) append_two_digits(text += ':', static_cast<int>(total % 60));
    return text;
}

} // namespace tarnik
