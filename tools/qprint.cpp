// qprint: the pages a printer would make of a printer stream, as a PDF or as
// PNG pages. See usage() for the options. A stream that holds something this
// tool does not understand, or that ends inside a command, still gives the
// pages printed before that point; the message names the byte offset and the
// exit status is 1. Usage errors exit with 2.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "tools/qprint_draw.h"
#include "tools/qprint_stream.h"

using namespace qprint;

#ifndef QUADREL_VERSION
#define QUADREL_VERSION "unknown"
#endif

static const char HELP[] =
    "usage: qprint [--kind=KIND] [--paper=PAPER] IN OUT.pdf|OUT.png\n"
    "\n"
    "Renders the pages a printer makes of the printer stream IN, as Quadrel's\n"
    "print command writes it (for example to the file named by QUADREL_PRINTER).\n"
    "OUT.pdf gets every page; OUT.png is written for a one-page stream, and\n"
    "OUT-1.png, OUT-2.png, ... for more (150 dots per inch). Blank pages fed\n"
    "after the last printed one are counted, not written.\n"
    "\n"
    "  --kind=KIND    the printer the stream was written for: ibm80, ibm132 or\n"
    "                 laserjet (default: recognised from the stream)\n"
    "  --paper=PAPER  letter (default) or a4; the 132-column printer prints on\n"
    "                 14 7/8 inch wide fanfold paper of the same length\n"
    "  --help         this text\n"
    "  --version      the version (as the only argument)\n"
    "\n"
    "Exit status: 0 when every byte was understood, 1 when the stream holds an\n"
    "unknown or truncated command (the pages before it are still written) or a\n"
    "file cannot be read or written, 2 for a usage error.\n";

// Prints the message and then just the first line of HELP, its newline included, so that line must
// remain the usage summary. Returns the exit status for main to pass on.
static int usage_error(const char *what) {
    fprintf(stderr, "qprint: %s\n%.*s", what, static_cast<int>(strchr(HELP, '\n') - HELP + 1),
            HELP);
    return 2;
}

// Ignores case, so OUT.PDF is accepted. The size test comes first because the pointer would
// otherwise start before the string.
static bool ends_with(const std::string &s, const char *suffix) {
    size_t n = strlen(suffix);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// Appends to *out, which main passes in empty.
static bool read_file(const char *path, std::string *out) {
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out->append(buf, n);
    // fread returns 0 both at the end and on an error, so the stream is asked which it was before
    // it is closed.
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

int main(int argc, char **argv) {
    if (argc == 2 && !strcmp(argv[1], "--version"))
        return printf("qprint %s\n", QUADREL_VERSION) < 0;
    // Left at unknown without --kind, which makes render_stream detect the printer from the first
    // bytes.
    Kind kind = Kind::unknown;
    Paper paper = Paper::letter;
    const char *files[2];
    int nfiles = 0;
    // Arguments are handled from left to right, so a bad option before --help wins over it.
    // Options may stand before, between or after the file names.
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
            fputs(HELP, stdout);
            return 0;
        }
        if (!strncmp(a, "--kind=", 7)) {
            const char *k = a + 7;
            if (!strcmp(k, "ibm80"))
                kind = Kind::ibm80;
            else if (!strcmp(k, "ibm132"))
                kind = Kind::ibm132;
            else if (!strcmp(k, "laserjet"))
                kind = Kind::laserjet;
            else
                return usage_error("--kind is ibm80, ibm132 or laserjet");
        } else if (!strncmp(a, "--paper=", 8)) {
            const char *p = a + 8;
            if (!strcasecmp(p, "letter"))
                paper = Paper::letter;
            else if (!strcasecmp(p, "a4"))
                paper = Paper::a4;
            else
                return usage_error("--paper is letter or a4");
        } else if (a[0] == '-' && a[1] == '-') {
            // The temporary string lives until the call returns, so its c_str() is valid inside
            // usage_error.
            return usage_error((std::string("unknown option ") + a).c_str());
        } else if (nfiles < 2) {
            // Reached by anything that does not start with two dashes, apart from -h, so a name
            // such as "-x" counts as a file.
            files[nfiles++] = a;
        } else {
            return usage_error("one stream and one output file");
        }
    }
    // Past this check both entries of files are set.
    if (nfiles != 2) return usage_error("one stream and one output file");
    std::string out = files[1];
    // The output format comes from the name alone and is checked before the stream is read, so a
    // wrong extension costs no rendering.
    bool pdf = ends_with(out, ".pdf");
    if (!pdf && !ends_with(out, ".png")) return usage_error("the output file ends in .pdf or .png");

    std::string stream;
    if (!read_file(files[0], &stream)) {
        fprintf(stderr, "qprint: cannot read %s: %s\n", files[0], strerror(errno));
        return 1;
    }
    Rendering r =
        render_stream(reinterpret_cast<const uint8_t *>(stream.data()), stream.size(), kind, paper);
    // A stream error is recorded but does not stop the run: the pages finished before it are still
    // written below, and the status stays 1.
    int status = 0;
    if (r.failed) {
        fprintf(stderr, "qprint: %s: byte %zu: %s\n", files[0], r.error_offset, r.error.c_str());
        status = 1;
    }
    // render_stream marks an empty result as failed, so the status returned here is 1 and its
    // message has been printed.
    if (r.pages.empty()) return status;

    std::string error;
    // Both writers return 0 on success. A write error ends the run without the summary line.
    if ((pdf ? write_pdf(r.pages, out, &error) : write_pngs(r.pages, out, PNG_DPI, &error)) != 0) {
        fprintf(stderr, "qprint: %s\n", error.c_str());
        return 1;
    }
    // png_names is also what names the files in write_pngs, so the summary matches them. There is
    // at least one page here, so front() and back() are valid.
    std::vector<std::string> names =
        pdf ? std::vector<std::string>{out} : png_names(out, r.pages.size());
    // Three pages from a file named in give "in: 3 pages (LaserJet) written to out-1.png …
    // out-3.png"; a single page or a PDF shows one name.
    printf("%s: %zu page%s (%s)%s", files[0], r.pages.size(), r.pages.size() == 1 ? "" : "s",
           kind_name(r.kind), r.failed ? ", up to the error," : "");
    printf(" written to %s%s", names.front().c_str(),
           names.size() > 1 ? (" … " + names.back()).c_str() : "");
    // These sheets are not in r.pages, so they are reported apart from the page count.
    if (r.blank_pages_at_end > 0)
        printf("; %zu blank page%s after the last printed one not written", r.blank_pages_at_end,
               r.blank_pages_at_end == 1 ? "" : "s");
    printf("\n");
    return status;
}
