// A command refused and a game file's name and size, as every command of archives tells them.
#include "world/told.h"

#include <iostream>

#include "world/findings.h"
#include "world/jsontext.h"
#include "world/termtext.h"

void refused(const char *command, bool json, const std::string &text)
{
    std::cerr << "sagebrush-world: " << text << "\n";
    if (json)
        std::cout << json_text(nlohmann::json{{"command", command}, {"error", text}}) << "\n";
}

nlohmann::json name_and_size(const std::string &name, size_t size)
{
    nlohmann::json j;
    put_name(j, "name", name);
    j["size"] = size;
    return j;
}
