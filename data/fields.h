// The fields of the two records, each once, in record order: the name the tool tells
// it by, where it lies, its kind, and what a run of sagebrush-init stores in it, which
// the checks hold it to. show, diff and check, the help and the manual page's field
// list all read them here; records.h is pinned to them below, so that a field is
// added in both or the build fails.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "data/records.h"

enum FieldKind : uint8_t { FIELD_UNSIGNED, FIELD_SIGNED, FIELD_NAME };

// What the run stores there.
enum FieldRule : uint8_t {
    RULE_NONE,    // never assigned: nothing to check
    RULE_LIST,    // the town's values of MAP.LST
    RULE_NAME,    // the text `name`
    RULE_RANGE,   // lo to hi; with `when`, only where that flag field of the record is 1
    RULE_POST_NO, // where the post flag is 1: the post numbers 1 to P in town order
};

struct RecField {
    std::string_view name;
    uint16_t offset;
    uint8_t size;  // of one element
    uint8_t count; // elements: more than 1 for an array, told by number from 1
    FieldKind kind;
    FieldRule rule;
    std::string_view code; // of a finding that the field is wrong
    int32_t lo = 0, hi = 0;
    std::string_view when = {}; // RULE_RANGE, RULE_POST_NO: the flag field that must be 1
    std::string_view text = {}; // RULE_NAME: the name stored
};

constexpr RecField TOWN_FIELDS[] = {
    {"MapValues", 0, 2, 6, FIELD_SIGNED, RULE_LIST, "map-values"},
    {"NameA", 12, 33, 1, FIELD_NAME, RULE_NAME, "name", 0, 0, {}, NAME_UNKNOWN},
    {"NameB", 45, 33, 1, FIELD_NAME, RULE_NAME, "name", 0, 0, {}, NAME_KID},
    {"HasPost", 78, 1, 1, FIELD_UNSIGNED, RULE_RANGE, "has-post", 0, 1},
    {"PostNo", 79, 2, 1, FIELD_SIGNED, RULE_POST_NO, "post-no", 0, 0, "HasPost"},
    {"Spare", 81, 1, 1, FIELD_UNSIGNED, RULE_NONE, ""},
    {"Toss", 82, 1, 1, FIELD_UNSIGNED, RULE_RANGE, "toss", 0, 1},
    {"PostKind", 83, 2, 1, FIELD_SIGNED, RULE_RANGE, "post-kind", 1, 2, "HasPost"},
};

constexpr RecField POST_FIELDS[] = {
    {"PostName", 0, 33, 1, FIELD_NAME, RULE_NAME, "name", 0, 0, {}, NAME_UNKNOWN},
    {"PostValues", 33, 4, 3, FIELD_SIGNED, RULE_RANGE, "post-value", 1, 30000},
};

// The field of a record by its name, for the few that a rule takes by name.
constexpr const RecField *field_named(std::span<const RecField> fields, std::string_view name)
{
    for (const RecField &f : fields)
        if (f.name == name)
            return &f;
    return nullptr;
}

// Element k of the field in a record's bytes, as the field's kind reads it; a name
// field gives its length byte.
constexpr int64_t field_value(const uint8_t *record, const RecField &f, int k = 0)
{
    const uint8_t *p = record + f.offset + static_cast<size_t>(k) * f.size;
    uint64_t v = 0;
    for (size_t i = 0; i < f.size && (f.kind != FIELD_NAME || i == 0); i++)
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    if (f.kind == FIELD_SIGNED && f.size < 8 && (v >> (8 * f.size - 1)) != 0)
        return static_cast<int64_t>(v) - (int64_t{1} << (8 * f.size));
    return static_cast<int64_t>(v);
}

// Element k's name as the tool tells it: an array's element by its index from 0
// ("MapValues[5]"), a field of one by its name.
inline std::string field_label(const RecField &f, int k)
{
    return f.count > 1 ? std::string(f.name) + "[" + std::to_string(k) + "]" : std::string(f.name);
}

// What a range holds, as check expects it and the manual tells it: "0 or 1", "1 to 30000".
inline std::string range_text(const RecField &f)
{
    return std::to_string(f.lo) + (f.hi == f.lo + 1 ? " or " : " to ") + std::to_string(f.hi);
}

template <class Rec> const uint8_t *record_bytes(const Rec &r)
{
    return reinterpret_cast<const uint8_t *>(&r);
}

// The fields lie end to end, each inside the record and of a size its kind can hold,
// and cover it whole: with the offsetof pins below, the table and records.h agree.
constexpr bool fields_tile(std::span<const RecField> fields, size_t record_size)
{
    size_t at = 0;
    for (const RecField &f : fields) {
        if (f.offset != at || f.count == 0 || f.size == 0)
            return false;
        if (f.kind == FIELD_NAME ? f.count != 1 || f.size < 2 : f.size > 4)
            return false;
        if (!f.when.empty() && field_named(fields, f.when) == nullptr)
            return false;
        at += static_cast<size_t>(f.size) * f.count;
    }
    return at == record_size;
}

template <class T> constexpr FieldKind kind_of()
{
    using E = std::remove_all_extents_t<T>;
    return !std::is_arithmetic_v<E> ? FIELD_NAME : std::is_signed_v<E> ? FIELD_SIGNED : FIELD_UNSIGNED;
}

// A member's name and type are no expression to parenthesise.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define SB_FIELD_AT(table, i, rec, member)                                                                   \
    static_assert(table[i].name == #member && table[i].offset == offsetof(rec, member) &&                    \
                  table[i].size * table[i].count == sizeof(rec::member) &&                                   \
                  table[i].size == sizeof(std::remove_all_extents_t<decltype(rec::member)>) &&               \
                  table[i].kind == kind_of<decltype(rec::member)>())
// NOLINTEND(bugprone-macro-parentheses)

static_assert(fields_tile(TOWN_FIELDS, sizeof(TownRec)));
SB_FIELD_AT(TOWN_FIELDS, 0, TownRec, MapValues);
SB_FIELD_AT(TOWN_FIELDS, 1, TownRec, NameA);
SB_FIELD_AT(TOWN_FIELDS, 2, TownRec, NameB);
SB_FIELD_AT(TOWN_FIELDS, 3, TownRec, HasPost);
SB_FIELD_AT(TOWN_FIELDS, 4, TownRec, PostNo);
SB_FIELD_AT(TOWN_FIELDS, 5, TownRec, Spare);
SB_FIELD_AT(TOWN_FIELDS, 6, TownRec, Toss);
SB_FIELD_AT(TOWN_FIELDS, 7, TownRec, PostKind);
static_assert(std::size(TOWN_FIELDS) == 8);

static_assert(fields_tile(POST_FIELDS, sizeof(PostRec)));
SB_FIELD_AT(POST_FIELDS, 0, PostRec, PostName);
SB_FIELD_AT(POST_FIELDS, 1, PostRec, PostValues);
static_assert(std::size(POST_FIELDS) == 2);
#undef SB_FIELD_AT
