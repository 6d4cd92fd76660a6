// Where the program's own files are: the folder of the running program, so
// that files shipped with it (the help file) are found beside it or where an
// installation puts them, whatever the current directory.
#include <climits>
#include <cstring>
#include <unistd.h>

#include "platform/platform.h"

const char *platform_program_dir() {
    static char dir[PATH_MAX + 1];
    static bool known;
    if (!known) {
        known = true;
        ssize_t n = readlink("/proc/self/exe", dir, PATH_MAX);
        if (n < 0) n = 0;
        dir[n] = 0;
        char *slash = strrchr(dir, '/');
        if (slash)
            slash[slash == dir ? 1 : 0] = 0;
        else
            dir[0] = 0;
    }
    return dir;
}
