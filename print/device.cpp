// What a printer device name means here. There is no printer port: output
// goes to a file. The usual printer name "PRN:" stands for the path in
// QUADREL_PRINTER (a file, a pipe, a printer's character device), or for the
// file "PRN" in the current directory; every other name is a path of its own.
// The printer device is appended to, as a printer takes one job after another;
// a named file receives one job and is written anew each time.
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include "print/print.h"

static bool is_printer_name(const char *name) {
    return strcasecmp(name, "PRN:") == 0 || strcasecmp(name, "PRN") == 0;
}

void printer_path(const char *name, char *path, int cap) {
    if (cap <= 0) return;
    const char *target = name;
    if (is_printer_name(name)) {
        const char *env = getenv("QUADREL_PRINTER");
        target = env && *env ? env : "PRN";
    }
    // A name too long for the buffer is no file: cut short it could name
    // another one.
    if (snprintf(path, static_cast<size_t>(cap), "%s", target) >= cap) path[0] = 0;
}

// Opened without waiting: a pipe that nobody reads cannot be opened (it would
// otherwise hold the program until a reader came), so the name is asked for
// again like any other that does not open. Writes then wait as usual.
FILE *open_printer_device(const char *name) {
    char path[4096];
    printer_path(name, path, sizeof path);
    if (!path[0]) return nullptr;
    bool append = is_printer_name(name);
    int flags = O_WRONLY | O_CREAT | O_NONBLOCK | (append ? O_APPEND : O_TRUNC);
    int fd = open(path, flags, 0666);
    if (fd < 0) return nullptr;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *file = fdopen(fd, append ? "ab" : "wb");
    if (!file) close(fd);
    return file;
}
