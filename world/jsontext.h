// The tool's JSON as printed, and names of any bytes carried in it exactly.
#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Puts a name taken from a file or a directory into j[key] so that JSON can carry
// it: when it is not UTF-8, j[key] holds it with each byte that is not written \xHH,
// and j[key + "_bytes"] holds its bytes, as numbers, to recover it exactly.
void put_name(nlohmann::json &j, const std::string &key, std::string_view name);

// JSON text as printed: names from the files may hold any bytes, so invalid UTF-8 is
// replaced rather than refused (put_name keeps such a name's bytes), and no control
// character is left raw: C0, DEL and C1 are written \u00XX.
std::string json_text(const nlohmann::json &j);
