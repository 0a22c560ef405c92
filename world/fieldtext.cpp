// The help's field lists from the field table; every list is in record order, towns'
// fields before posts'.
#include "world/fieldtext.h"

#include <span>

#include "data/fields.h"

namespace
{

// The help's width, and the indent of a wrapped line of a JSON document's entry.
constexpr size_t WIDTH = 90;
constexpr std::string_view INDENT = "          ";

const std::span<const RecField> RECORDS[] = {TOWN_FIELDS, POST_FIELDS};

std::string json_fields(std::span<const RecField> fields)
{
    std::string s;
    for (const RecField &f : fields) {
        s += (s.empty() ? "\"" : ", \"") + std::string(f.name) + "\"";
        if (f.count > 1)
            s += ":[" + std::to_string(f.count) + "]";
    }
    return s;
}

std::string elements(bool by_finding)
{
    std::string s;
    for (std::span<const RecField> fields : RECORDS) {
        for (const RecField &f : fields) {
            if (f.count < 2)
                continue;
            const std::string range = "1-" + std::to_string(f.count);
            // A finding's element of the town values is its list line's too: the number alone.
            if (by_finding && f.rule == RULE_LIST)
                s = range + s;
            else
                s += (s.empty() ? "" : by_finding ? "; " : ", ") + std::string(f.name) + " " + range;
        }
    }
    return s;
}

std::string names()
{
    std::string s;
    for (std::span<const RecField> fields : RECORDS)
        for (const RecField &f : fields)
            if (f.kind == FIELD_NAME)
                s += (s.empty() ? "" : ", ") + std::string(f.name);
    return s;
}

void replace(std::string &s, std::string_view key, const std::string &by)
{
    for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + by.size()))
        s.replace(at, key.size(), by);
}

// One line cut at spaces into lines of at most WIDTH, each after the first indented.
std::string wrapped(const std::string &line)
{
    std::string out, cur;
    size_t at = 0;
    while (at < line.size()) {
        size_t end = line.find(' ', at + 1);
        if (end == std::string::npos)
            end = line.size();
        std::string word = line.substr(at, end - at); // with the space before it
        if (!cur.empty() && cur.size() + word.size() > WIDTH && cur.size() > INDENT.size()) {
            out += cur + "\n";
            cur = std::string(INDENT) + word.substr(1);
        } else {
            cur += word;
        }
        at = end;
    }
    return out + cur;
}

} // namespace

std::string with_field_text(std::string_view text)
{
    std::string out;
    for (size_t at = 0;;) {
        const size_t end = text.find('\n', at);
        std::string line(text.substr(at, end == std::string_view::npos ? end : end - at));
        const bool wrap = line.find("@TOWN_FIELDS@") != std::string::npos ||
                          line.find("@POST_FIELDS@") != std::string::npos;
        replace(line, "@TOWN_FIELDS@", json_fields(TOWN_FIELDS));
        replace(line, "@POST_FIELDS@", json_fields(POST_FIELDS));
        replace(line, "@FINDING_ELEMENTS@", elements(true));
        replace(line, "@ELEMENTS@", elements(false));
        replace(line, "@NAME_FIELDS@", names());
        out += wrap ? wrapped(line) : line;
        if (end == std::string_view::npos)
            return out;
        out += '\n';
        at = end + 1;
    }
}
