// The generation run: rebuilds DUSTY.DAT, PLAYERS.DAT, MAP.DAT and POST.DAT from the
// town list MAP.LST, then ends the program.
#pragma once

[[noreturn]] void init_towns();
void write_dusty_file();
void open_map_files();
void close_map_files();
