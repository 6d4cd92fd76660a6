// qmovie: compiles a key script into a movie file.
//   qmovie [SCRIPT [MOVIE]]
// SCRIPT "-" or absent reads standard input; MOVIE "-" or absent writes
// standard output. A bad script prints "SCRIPT:LINE:COLUMN: what" on standard
// error, writes nothing and exits with status 1, so a build step never keeps
// half a movie.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/movie_script.h"

#ifndef QUADREL_VERSION
#define QUADREL_VERSION "unknown"
#endif

// Longest script read: far more than a script of movie_keys_max keys needs,
// and a bound for a device such as /dev/zero given as the script.
static const size_t SCRIPT_MAX_BYTES = 16u << 20;

// 0 read, 1 read error, 2 longer than SCRIPT_MAX_BYTES.
static int read_all(FILE *f, std::string *out) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        if (out->size() + n > SCRIPT_MAX_BYTES) return 2;
        out->append(buf, n);
    }
    return ferror(f) ? 1 : 0;
}

static const char HELP[] =
    "usage: qmovie [SCRIPT [MOVIE]]\n"
    "\n"
    "Compiles the key script SCRIPT into the movie file MOVIE that quadrel plays\n"
    "(name it movie in the folder quadrel runs in). \"-\" or nothing: standard\n"
    "input and output. A script is literal text, named keys in braces ({Enter},\n"
    "{Ctrl-Home}, {F7}, {Right*20}), raw codes ({key -72}), delays ({wait 30}\n"
    "waits 30 half ticks, {delay 6} sets the delay of every later key) and\n"
    "lines beginning with # are comments. A bad script is reported as\n"
    "SCRIPT:LINE:COLUMN: what, nothing is written and the status is 1.\n";

static int usage() {
    fprintf(stderr, "usage: qmovie [SCRIPT [MOVIE]]   (\"-\" or nothing: standard input/output)\n");
    return 2;
}

int main(int argc, char **argv) {
    if (argc == 2 && !strcmp(argv[1], "--version"))
        return printf("qmovie %s\n", QUADREL_VERSION) < 0;
    if (argc == 2 && !strcmp(argv[1], "--help")) return fputs(HELP, stdout) < 0;
    if (argc > 3) return usage();
    if (argc > 1 && (!strcmp(argv[1], "-h") || !strcmp(argv[1], "--help"))) {
        usage();
        return 0;
    }
    const char *in_name = argc > 1 ? argv[1] : "-";
    const char *out_name = argc > 2 ? argv[2] : "-";
    bool from_stdin = !strcmp(in_name, "-");

    FILE *in = from_stdin ? stdin : fopen(in_name, "rb");
    if (!in) {
        fprintf(stderr, "qmovie: cannot open %s\n", in_name);
        return 1;
    }
    std::string script;
    int read = read_all(in, &script);
    if (!from_stdin) fclose(in);
    if (read == 2) {
        fprintf(stderr, "qmovie: %s is longer than %zu bytes\n", in_name, SCRIPT_MAX_BYTES);
        return 1;
    }
    if (read != 0) {
        fprintf(stderr, "qmovie: cannot read %s\n", in_name);
        return 1;
    }

    std::string movie, error;
    if (!movie_compile(script, &movie, &error)) {
        // The library says "line L, column C: what"; give it the usual form.
        int line = 0, column = 0, used = 0;
        const char *label = from_stdin ? "<stdin>" : in_name;
        if (sscanf(error.c_str(), "line %d, column %d: %n", &line, &column, &used) == 2 && used)
            fprintf(stderr, "%s:%d:%d: %s\n", label, line, column, error.c_str() + used);
        else
            fprintf(stderr, "%s: %s\n", label, error.c_str());
        return 1;
    }

    bool to_stdout = !strcmp(out_name, "-");
    FILE *out = to_stdout ? stdout : fopen(out_name, "wb");
    if (!out) {
        fprintf(stderr, "qmovie: cannot create %s\n", out_name);
        return 1;
    }
    bool ok = fwrite(movie.data(), 1, movie.size(), out) == movie.size();
    ok = (to_stdout ? fflush(out) : fclose(out)) == 0 && ok;
    if (!ok) {
        fprintf(stderr, "qmovie: cannot write %s\n", out_name);
        return 1;
    }
    return 0;
}
