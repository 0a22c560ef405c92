// One run at a time in a game directory. The lock is the host's, on the directory
// itself: no file is added, and the game's other programs, which never lock the
// directory, neither see it nor wait for it. The kernel lets go of it when the
// process ends, however it ends.
#pragma once

enum PlatDirLock {
    PLAT_DIR_HELD,     // this run has the directory
    PLAT_DIR_BUSY,     // another run has it (only when not asked to wait)
    PLAT_DIR_UNLOCKED, // no lock can be had here (no descriptor to spare, a file system
                       // without locks): the run goes on without one, as it always did
};

// Takes the current directory for this run. With wait, until the other run has ended;
// a Ctrl-Break meanwhile ends the program through the break vector.
PlatDirLock plat_dir_lock(bool wait);
