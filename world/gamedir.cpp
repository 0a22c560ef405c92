// Whole files read through the DOS file stand-in (open, read, close), never through
// the DOS call layer: a tool that only reads wants no error lines and no retries.
#include "world/gamedir.h"

#include "platform/intr.h"

namespace
{

char name_buf[4096];
char read_buf[32768];

} // namespace

FileBytes read_path(const std::string &path)
{
    FileBytes f;
    // A path that begins with a letter and a colon would be read as a drive.
    std::string name = path;
    if (name.size() >= 2 && name[1] == ':')
        name = "./" + name;
    if (name.empty() || name.size() >= sizeof name_buf || name.find('\0') != std::string::npos) {
        f.code = name.empty() ? DOS_ERR_FILE_NOT_FOUND : DOS_ERR_PATH_NOT_FOUND;
        return f;
    }
    name.copy(name_buf, name.size());
    name_buf[name.size()] = '\0';
    IntRegs r = plat_call21(DOS_OPEN, DOS_ACCESS_READ | DOS_SHARE_DENY_NONE, 0, 0,
                            plat_far(name_buf, sizeof name_buf));
    if (plat_refused(r)) {
        f.code = r.ax;
        return f;
    }
    uint16_t handle = r.ax;
    FarAddr buf = plat_far(read_buf, sizeof read_buf);
    for (;;) {
        r = plat_call21(DOS_READ, 0, handle, sizeof read_buf, buf);
        if (plat_refused(r)) {
            f.code = r.ax;
            f.bytes.clear();
            break;
        }
        if (r.ax == 0)
            break;
        f.bytes.append(read_buf, r.ax);
    }
    plat_call21(DOS_CLOSE, 0, handle, 0, FarAddr{0, 0});
    return f;
}

FileBytes read_game_file(const std::string &dir, std::string_view name)
{
    if (dir.empty())
        return read_path(std::string(name));
    std::string path = dir;
    if (path.back() != '/')
        path += '/';
    path += name;
    return read_path(path);
}

std::string dos_code_text(uint16_t code)
{
    switch (code) {
    case DOS_ERR_FILE_NOT_FOUND:
        return "no such file";
    case DOS_ERR_PATH_NOT_FOUND:
        return "no such directory";
    case DOS_ERR_TOO_MANY_OPEN:
        return "too many open files";
    case DOS_ERR_ACCESS_DENIED:
        return "cannot be read (access denied, or not a plain file)";
    default:
        return code >= DOS_ERR_CRITICAL
                   ? "cannot be read (device or medium error " + std::to_string(code) + ")"
                   : "cannot be read (DOS error " + std::to_string(code) + ")";
    }
}
