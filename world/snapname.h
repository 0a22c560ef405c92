// Snapshot names and their order, as pure functions: a name holds the UTC second it was
// made and a sequence number within that second, so that names sort by age. Which
// snapshots --keep removes is decided here too, from the names and the clock alone.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// How far ahead of the clock a name may be dated and still count as made now: a clock
// set a little ahead or back between two runs. A name dated further ahead comes from a
// clock that was wrong (or another machine's): it is told, never counted, never removed.
constexpr long long AHEAD_SLACK_SECONDS = 5 * 60;
constexpr int MAX_SEQUENCE = 99;

struct SnapName {
    bool ok = false;    // a snapshot name, its time a real one
    long long time = 0; // seconds since 1970-01-01 UTC
    int seq = 0;        // 0..MAX_SEQUENCE
    bool form = false;  // "sagebrush-DDDDDDDDTDDDDDDZ-DD.tar.gz", real time or not
};

// "sagebrush-20261220T043000Z-00.tar.gz": ok with its time and number. A name of that
// form whose time is none (month 13, 25 o'clock, 99999999T999999Z) is no snapshot name.
SnapName parse_snapshot_name(std::string_view name);
bool is_snapshot_name(std::string_view name);
// The name of the snapshot made at time t (seconds since 1970, UTC), seq within it.
std::string snapshot_name(long long t, int seq);
// "2027-01-05T04:30:00Z", for messages.
std::string utc_text(long long t);

// Dated more than AHEAD_SLACK_SECONDS after now.
bool dated_ahead(std::string_view name, long long now);
// The number for a new snapshot of second t: one past the highest that the names hold
// for t, so that a new one sorts last even when --keep removed the first of the second.
int next_sequence(const std::vector<std::string> &names, long long t);

struct KeepPlan {
    std::vector<std::string> kept;    // newest first, `made` the first
    std::vector<std::string> removed; // oldest first
    std::vector<std::string> ahead;   // dated ahead of the clock: neither counted nor removed
};
// What --keep n leaves of the snapshots `names` (those --keep may remove: ours, whole)
// once `made` has been written: `made` is the newest whatever the others' names say,
// then the others newest first by the time and number in their names; the n newest are
// kept, the rest removed. n 0 keeps all. days > 0 removes as well every one made more
// than that many days before now (--keep-days): a snapshot stays only when both let it;
// `made` stays whatever its age. Names that are no snapshot names are ignored.
KeepPlan plan_keep(const std::vector<std::string> &names, const std::string &made, long long now, int n,
                   int days = 0);
// The newest of names by the same order, those dated ahead of the clock passed over:
// "" when there is none.
std::string newest_snapshot(const std::vector<std::string> &names, long long now);
