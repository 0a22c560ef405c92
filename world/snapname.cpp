// Snapshot names, read and made without the host: the calendar is worked out here so
// that a name is judged the same way on every machine and in every time zone.
#include "world/snapname.h"

#include <algorithm>
#include <cstdio>

namespace
{

// Converts between seconds since 1970 and fixed-width snapshot names, and decides from those names
// what pruning keeps. Parsing checks the shape first, then the calendar, and only then works out
// the time; making a name runs the calendar arithmetic the other way. The pruning plan and the
// search for the newest filter names through the parser, then compare them as plain strings, which
// works because the fields are zero-padded and run from year down to sequence. Nothing here keeps
// state, and the clock comes in as an argument.
constexpr std::string_view PREFIX = "sagebrush-";
constexpr std::string_view SUFFIX = ".tar.gz";
// "20261220T043000Z-00"
constexpr size_t STAMP = 19;

// The digits at s[at, at + n) as a number, or -1 when one is no digit.
int number(std::string_view s, size_t at, size_t n)
{
    int v = 0;
    // The caller must ensure that at + n lies within s; there is no bounds check here.
    for (size_t i = at; i < at + n; i++) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

bool leap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int days_in_month(int y, int m)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : days[m - 1];
}

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar.
long long days_from_civil(long long y, int m, int d)
{
    // Years are counted from March, so that a leap day falls at the end: January 1970 belongs to
    // year 1969.
    y -= m <= 2;
    // Rounds down for negative years too: January of year 0 becomes year -1, which lies in era -1.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    long long y;
    int m, d, hh, mm, ss;
};

Civil civil_from_seconds(long long t)
{
    // Rounds down before 1970: t = -1 gives day -1 and second 86399, that is 23:59:59.
    long long days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
    long long secs = t - days * 86400;
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    // Takes the leap days out before dividing, so the last day of an era, 146096, gives year 399
    // and not 400.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    Civil c;
    c.d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.y = yoe + era * 400 + (c.m <= 2);
    c.hh = static_cast<int>(secs / 3600);
    c.mm = static_cast<int>(secs / 60 % 60);
    c.ss = static_cast<int>(secs % 60);
    return c;
}

} // namespace

SnapName parse_snapshot_name(std::string_view name)
{
    SnapName n;
    if (name.size() != PREFIX.size() + STAMP + SUFFIX.size() || !name.starts_with(PREFIX) ||
        !name.ends_with(SUFFIX))
        return n;
    std::string_view s = name.substr(PREFIX.size(), STAMP);
    const int y = number(s, 0, 4), mo = number(s, 4, 2), d = number(s, 6, 2);
    const int hh = number(s, 9, 2), mm = number(s, 11, 2), ss = number(s, 13, 2);
    const int seq = number(s, 17, 2);
    n.form = y >= 0 && mo >= 0 && d >= 0 && s[8] == 'T' && hh >= 0 && mm >= 0 && ss >= 0 && s[15] == 'Z' &&
             s[16] == '-' && seq >= 0;
    // The month is checked before days_in_month uses it as an index. A failure here leaves form
    // true and ok false, which tell_odd_names relies on.
    if (!n.form || mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo) || hh > 23 || mm > 59 || ss > 59)
        return n;
    n.ok = true;
    n.time = days_from_civil(y, mo, d) * 86400 + hh * 3600 + mm * 60 + ss;
    n.seq = seq;
    return n;
}

bool is_snapshot_name(std::string_view name)
{
    return parse_snapshot_name(name).ok;
}

std::string snapshot_name(long long t, int seq)
{
    Civil c = civil_from_seconds(t);
    char buf[64];
    // The widths are minimums: a seq of 100 would print three digits and no longer parse, so
    // callers stop at MAX_SEQUENCE.
    snprintf(buf, sizeof buf, "%04lld%02d%02dT%02d%02d%02dZ-%02d", c.y, c.m, c.d, c.hh, c.mm, c.ss, seq);
    return std::string(PREFIX) + buf + std::string(SUFFIX);
}

std::string utc_text(long long t)
{
    Civil c = civil_from_seconds(t);
    char buf[64];
    snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02dZ", c.y, c.m, c.d, c.hh, c.mm, c.ss);
    return buf;
}

bool dated_ahead(std::string_view name, long long now)
{
    SnapName n = parse_snapshot_name(name);
    return n.ok && n.time > now + AHEAD_SLACK_SECONDS;
}

int next_sequence(const std::vector<std::string> &names, long long t)
{
    int seq = 0;
    for (const std::string &name : names) {
        SnapName n = parse_snapshot_name(name);
        // Gaps are not refilled: numbers 0 and 2 give 3. The result can be 100, which the caller
        // must refuse.
        if (n.ok && n.time == t)
            seq = std::max(seq, n.seq + 1);
    }
    return seq;
}

KeepPlan plan_keep(const std::vector<std::string> &names, const std::string &made, long long now, int n,
                   int days)
{
    KeepPlan plan;
    plan.kept.push_back(made);
    std::vector<std::string> others;
    for (const std::string &name : names) {
        if (name == made || !is_snapshot_name(name))
            continue;
        if (dated_ahead(name, now))
            plan.ahead.push_back(name);
        else
            others.push_back(name);
    }
    // Names of one form and width sort by their time, then their number.
    std::sort(others.begin(), others.end(), std::greater<>());
    for (const std::string &name : others) {
        // A snapshot exactly days old still stays.
        const bool young = days <= 0 || parse_snapshot_name(name).time >= now - days * 86400LL;
        // kept already holds made, so n = 3 leaves room for two others.
        if (young && (n <= 0 || plan.kept.size() < static_cast<size_t>(n)))
            plan.kept.push_back(name);
        else
            plan.removed.push_back(name);
    }
    // Oldest first matters to prune_folder, which stops at the first failed removal and so leaves
    // the newer ones.
    std::reverse(plan.removed.begin(), plan.removed.end());
    std::sort(plan.ahead.begin(), plan.ahead.end());
    return plan;
}

std::string newest_snapshot(const std::vector<std::string> &names, long long now)
{
    std::string newest;
    for (const std::string &name : names)
        if (is_snapshot_name(name) && !dated_ahead(name, now) && name > newest)
            newest = name;
    return newest;
}
