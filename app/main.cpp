// The program entry: everything happens in quadrel_main, on the work thread
// (with the stack a process gets: the tree walks keep stacks of their own,
// so an equation's depth costs no call stack). The window's title bar names the
// worksheet of the current window. "--help" or "--version" as the only
// argument prints the text and ends before anything starts; with other
// arguments they are read like any other (a file name).
#include <cstdio>
#include <cstring>

#include "app/main_loop.h"
#include "platform/platform.h"
#include "ui/window.h"

#ifndef QUADREL_VERSION
#define QUADREL_VERSION "unknown"
#endif

static const char HELP[] =
    "usage: quadrel [/E|/C|/H] [/M] [/Dn] [WORKSHEET]\n"
    "\n"
    "A live mathematical worksheet. Its keys come from the file movie in the\n"
    "current directory, or, with QUADREL_INPUT=keyboard, from the window or the\n"
    "terminal as they are typed.\n"
    "\n"
    "  /E /C /H   the EGA, CGA or Hercules screen (default: EGA)\n"
    "  /M         the first window starts in manual calculation mode\n"
    "  /Dn        diagnostic level n (a digit); 1 and above append to ESP.ERR\n"
    "  WORKSHEET  the worksheet to open (upper-cased, .QDL added without a \".\")\n"
    "\n"
    "The help file qdrl.hlp (F1) is looked for in the current directory, then\n"
    "beside the program, then in ../share/quadrel/ beside the program's folder.\n"
    "Environment: QUADREL_DISPLAY (window, terminal, none), QUADREL_INPUT\n"
    "(movie, keyboard, movie,keyboard), QUADREL_PACE, QUADREL_RECORD,\n"
    "QUADREL_SCREENSHOT, QUADREL_SCREEN_TEXT, QUADREL_PRINTER, QUADREL_MEMORY,\n"
    "QUADREL_KEYBOARD. See quadrel(1).\n";

// As the status line shows it: an untitled worksheet is "no file".
static const char *current_worksheet_name() {
    const char *name = view_of(-1)->name;
    return is_untitled(name) ? "no file" : name;
}

int main(int argc, char **argv) {
    if (argc == 2 && !strcmp(argv[1], "--help")) return fputs(HELP, stdout) < 0;
    if (argc == 2 && !strcmp(argv[1], "--version"))
        return printf("quadrel %s\n", QUADREL_VERSION) < 0;
    platform_set_title_source(current_worksheet_name);
    return platform_run_work_thread(quadrel_main, argc, argv);
}
