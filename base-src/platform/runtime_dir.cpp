#include "platform/runtime_dir.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

std::optional<std::filesystem::path> RuntimeDir()
{
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg != '\0')
        return std::filesystem::path(xdg);

    const uid_t uid = ::getuid();
    const std::filesystem::path dir = "/tmp/kadrel-" + std::to_string(uid);
    if (::mkdir(dir.c_str(), 0700) == 0)
        ::chmod(dir.c_str(), 0700); // whatever the umask took away
    else if (errno != EEXIST)
        return std::nullopt;
    struct stat st {};
    // lstat: a symbolic link planted under our name is refused, not followed.
    if (::lstat(dir.c_str(), &st) != 0)
        return std::nullopt;
    if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 07777) != 0700)
        return std::nullopt;
    return dir;
}
