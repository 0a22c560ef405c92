// Whole files of a game directory, read through the platform layer's DOS file
// services, so that names are found by the same rules as the init program's (upper
// and lower case alike). Read only: nothing here opens a file for writing.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct FileBytes {
    uint16_t code = 0; // 0 read; else the DOS error code (2 no such file, 3 no such directory)
    std::string bytes;
};

// The file `name` in directory dir ("" for the current one).
FileBytes read_game_file(const std::string &dir, std::string_view name);
// A file by its own path.
FileBytes read_path(const std::string &path);

// What a DOS error code means, for a message.
std::string dos_code_text(uint16_t code);
