// The game directory's lock: an exclusive flock on a descriptor of the directory,
// kept open until the process ends.
#include "platform/dirlock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/dosint.h"

namespace
{

int dir_fd = -1;

} // namespace

PlatDirLock plat_dir_lock(bool wait)
{
    if (dir_fd < 0)
        dir_fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0)
        return PLAT_DIR_UNLOCKED;
    int r = wait ? host_again([] { return flock(dir_fd, LOCK_EX); }) : flock(dir_fd, LOCK_EX | LOCK_NB);
    if (r == 0) {
        fs_dir_held(dir_fd);
        return PLAT_DIR_HELD;
    }
    if (errno == EWOULDBLOCK)
        return PLAT_DIR_BUSY;
    // The descriptor is given back, so that the files have every one there is.
    close(dir_fd);
    dir_fd = -1;
    return PLAT_DIR_UNLOCKED;
}
