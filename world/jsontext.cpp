// JSON text as the tool prints it: names from the files carried exactly, and no
// control character left raw in a document that may reach a terminal.
#include "world/jsontext.h"

#include <cstdint>

#include "world/termtext.h"

void put_name(nlohmann::json &j, const std::string &key, std::string_view name)
{
    if (is_utf8(name)) {
        j[key] = std::string(name);
        return;
    }
    j[key] = utf8_escaped(name);
    nlohmann::json bytes = nlohmann::json::array();
    for (char c : name)
        bytes.push_back(static_cast<uint8_t>(c));
    j[key + "_bytes"] = bytes;
}

std::string json_text(const nlohmann::json &j)
{
    std::string dumped = j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    // The dump escapes C0 alone; DEL and C1 (C2 80 to C2 9F once the dump has made
    // the text UTF-8) are escaped here. Outside its strings a dump is plain ASCII, so
    // each is inside a string, where \u00XX is the same character.
    static const char hex[] = "0123456789abcdef";
    // Most documents hold neither: they are handed back as dumped.
    if (dumped.find('\x7f') == std::string::npos && dumped.find('\xc2') == std::string::npos)
        return dumped;
    std::string out;
    out.reserve(dumped.size());
    for (size_t i = 0; i < dumped.size(); i++) {
        auto c = static_cast<uint8_t>(dumped[i]);
        auto next = i + 1 < dumped.size() ? static_cast<uint8_t>(dumped[i + 1]) : 0;
        if (c == 0x7f || (c == 0xc2 && next >= 0x80 && next <= 0x9f)) {
            uint8_t cp = c == 0x7f ? c : next;
            out += "\\u00";
            out += hex[cp >> 4];
            out += hex[cp & 15];
            i += c == 0x7f ? 0 : 1;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
