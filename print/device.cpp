// What a printer device name means here. There is no printer port: output
// goes to a file. The usual printer name "PRN:" stands for the path in
// QUADREL_PRINTER (a file, a pipe, a printer's character device), or for the
// file "PRN" in the current directory; every other name is a path of its own.
// The printer device is appended to, as a printer takes one job after another;
// a named file receives one job and is written anew each time.
#include <cstdlib>
#include <cstring>
#include <strings.h>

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
    snprintf(path, static_cast<size_t>(cap), "%s", target);
}

FILE *open_printer_device(const char *name) {
    char path[4096];
    printer_path(name, path, sizeof path);
    if (!path[0]) return nullptr;
    return fopen(path, is_printer_name(name) ? "ab" : "wb");
}
