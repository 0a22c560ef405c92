// A town list held whole in memory, read as the world tool reads one from a file: the
// tool reads only streams, so the tests and the fuzz targets read a whole list here.
#pragma once
#include <string>

#include "world/termtext.h"
#include "world/townlist.h"

inline void read_town_list(TownList &tl, const std::string &bytes, const std::string &name)
{
    list_start(tl, name, shell_quoted(name));
    list_feed(tl, bytes.data(), bytes.size());
    list_finish(tl);
}
