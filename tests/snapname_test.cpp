// Snapshot names and the order --keep weighs them in, as the pure functions that decide
// them: the calendar, the sequence within a second, and which snapshots a --keep removes.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "world/snapname.h"

namespace
{

// 2026-12-20T04:30:00Z
constexpr long long kNow = 1797741000;

TEST(SnapName, ReadsOnlyNamesOfARealSecond)
{
    struct Row {
        const char *name;
        bool ok, form;
        long long time;
        int seq;
    };
    const Row rows[] = {
        {"sagebrush-20261220T043000Z-00.tar.gz", true, true, kNow, 0},
        {"sagebrush-20261220T043000Z-17.tar.gz", true, true, kNow, 17},
        {"sagebrush-19700101T000000Z-00.tar.gz", true, true, 0, 0},
        {"sagebrush-20240229T235959Z-99.tar.gz", true, true, 1709251199, 99},
        {"sagebrush-99991231T235959Z-00.tar.gz", true, true, 253402300799, 0},
        // The form, but no real time: never a snapshot.
        {"sagebrush-99999999T999999Z-00.tar.gz", false, true, 0, 0},
        {"sagebrush-20260229T000000Z-00.tar.gz", false, true, 0, 0},
        {"sagebrush-21000229T000000Z-00.tar.gz", false, true, 0, 0},
        {"sagebrush-20261320T000000Z-00.tar.gz", false, true, 0, 0},
        {"sagebrush-20261200T000000Z-00.tar.gz", false, true, 0, 0},
        {"sagebrush-20261220T240000Z-00.tar.gz", false, true, 0, 0},
        {"sagebrush-20261220T006000Z-00.tar.gz", false, true, 0, 0},
        {"sagebrush-20261220T000060Z-00.tar.gz", false, true, 0, 0},
        // Not the form at all.
        {"sagebrush-20261220T043000Z-0.tar.gz", false, false, 0, 0},
        {"sagebrush-20261220T043000Z-000.tar.gz", false, false, 0, 0},
        {"sagebrush-20261220t043000Z-00.tar.gz", false, false, 0, 0},
        {"sagebrush-2026122aT043000Z-00.tar.gz", false, false, 0, 0},
        {"sagebrush-20261220T043000Z-00.tar", false, false, 0, 0},
        {"sagebrush-20261220T043000Z-00.tar.gzx", false, false, 0, 0},
        {"Sagebrush-20261220T043000Z-00.tar.gz", false, false, 0, 0},
        {"sagebrush-old.tar.gz", false, false, 0, 0},
        {"", false, false, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SnapName n = parse_snapshot_name(row.name);
        EXPECT_EQ(n.ok, row.ok);
        EXPECT_EQ(is_snapshot_name(row.name), row.ok);
        EXPECT_EQ(n.form, row.form);
        if (row.ok) {
            EXPECT_EQ(n.time, row.time);
            EXPECT_EQ(n.seq, row.seq);
            EXPECT_EQ(snapshot_name(n.time, n.seq), row.name);
        }
    }
}

TEST(SnapName, MakesTheNameTheHostsCalendarGives)
{
    // Every few hours across 1970 to 2100, leap days and years' ends among them.
    for (long long t = 0; t < 4102444800LL; t += 3 * 3600 + 1234) {
        time_t tt = static_cast<time_t>(t);
        struct tm tm;
        ASSERT_NE(gmtime_r(&tt, &tm), nullptr);
        char want[64];
        strftime(want, sizeof want, "sagebrush-%Y%m%dT%H%M%SZ-07.tar.gz", &tm);
        ASSERT_EQ(snapshot_name(t, 7), want) << t;
        SnapName n = parse_snapshot_name(want);
        ASSERT_TRUE(n.ok) << want;
        ASSERT_EQ(n.time, t) << want;
    }
    EXPECT_EQ(utc_text(kNow), "2026-12-20T04:30:00Z");
}

TEST(SnapName, TheNextNumberFollowsTheHighestOfItsSecond)
{
    const std::string s = "sagebrush-20261220T043000Z-";
    EXPECT_EQ(next_sequence({}, kNow), 0);
    EXPECT_EQ(next_sequence({s + "00.tar.gz", s + "01.tar.gz"}, kNow), 2);
    // The first of the second removed by --keep: the next still sorts last.
    EXPECT_EQ(next_sequence({s + "04.tar.gz"}, kNow), 5);
    // Other seconds and other names do not count.
    EXPECT_EQ(next_sequence({"sagebrush-20261220T042959Z-09.tar.gz", "sagebrush-20261220T043001Z-09.tar.gz",
                             "sagebrush-old.tar.gz", s + "xx.tar.gz"},
                            kNow),
              0);
}

TEST(SnapName, KeepLeavesTheNewOneAndTheNewestByTheirNames)
{
    auto at = [](long long t, int seq = 0) { return snapshot_name(t, seq); };
    const std::string made = at(kNow, 1);
    const std::string day = at(kNow - 86400), hour = at(kNow - 3600), same = at(kNow, 0);
    const std::string ahead = at(kNow + 16 * 86400), slack = at(kNow + AHEAD_SLACK_SECONDS),
                      beyond = at(kNow + AHEAD_SLACK_SECONDS + 1);
    const std::string junk = "sagebrush-99999999T999999Z-00.tar.gz";
    struct Row {
        const char *name;
        std::vector<std::string> names;
        int keep;
        std::vector<std::string> kept, removed, ahead;
        int days = 0;
    };
    const std::string week = at(kNow - 7 * 86400), older = at(kNow - 7 * 86400 - 1);
    const std::vector<Row> rows = {
        {"oldest go first", {day, hour, same}, 2, {made, same}, {day, hour}, {}},
        {"the new one whatever the order given", {same, day, made, hour}, 3, {made, same, hour}, {day}, {}},
        {"keep 0 keeps all", {day, hour}, 0, {made, hour, day}, {}, {}},
        {"keep 1 keeps the new one only", {day, hour}, 1, {made}, {hour, day} /* oldest first */, {}},
        // A name dated ahead neither counts nor goes: the new one and the newest
        // before it are kept, the future one stays.
        {"dated ahead", {ahead, day, hour}, 2, {made, hour}, {day}, {ahead}},
        {"dated ahead, keep 1", {ahead, hour}, 1, {made}, {hour}, {ahead}},
        // Within the slack a name counts as made now: after the new one all the same.
        {"within the slack", {slack, hour}, 2, {made, slack}, {hour}, {}},
        {"just beyond it", {beyond, hour}, 2, {made, hour}, {}, {beyond}},
        {"junk is no snapshot", {junk, "notes.txt", hour}, 1, {made}, {hour}, {}},
        // --keep-days: a snapshot stays only when both rules let it; seven days to the
        // second stays, one second more goes; the new one stays however the clock is.
        {"keep-days alone", {older, week, day}, 0, {made, day, week}, {older}, {}, 7},
        {"keep-days and keep, keep the stricter",
         {older, week, day, hour},
         3,
         {made, hour, day},
         {older, week},
         {},
         7},
        {"keep-days the stricter", {older, week, day, hour}, 10, {made, hour, day}, {older, week}, {}, 1},
        {"keep-days never removes one ahead", {ahead, older}, 0, {made}, {older}, {ahead}, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        KeepPlan plan = plan_keep(row.names, made, kNow, row.keep, row.days);
        EXPECT_EQ(plan.kept, row.kept);
        std::vector<std::string> removed = row.removed;
        std::sort(removed.begin(), removed.end());
        EXPECT_EQ(plan.removed, removed);
        EXPECT_EQ(plan.ahead, row.ahead);
    }
    EXPECT_FALSE(dated_ahead(slack, kNow));
    EXPECT_TRUE(dated_ahead(beyond, kNow));
    EXPECT_FALSE(dated_ahead(junk, kNow));
    // The newest by the same order: one dated ahead of the clock is none.
    EXPECT_EQ(newest_snapshot({day, hour, junk, "notes.txt"}, kNow), hour);
    EXPECT_EQ(newest_snapshot({beyond, day}, kNow), day);
    EXPECT_EQ(newest_snapshot({same, made, slack}, kNow), slack);
    EXPECT_EQ(newest_snapshot({junk, beyond}, kNow), "");
}

} // namespace
