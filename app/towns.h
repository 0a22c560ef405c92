// The generation run: rebuilds DUSTY.DAT, PLAYERS.DAT, MAP.DAT and POST.DAT from the
// town list MAP.LST, then ends the program.
#pragma once

[[noreturn]] void init_towns();
