// The command line. A command word is matched as a case-sensitive prefix
// against the 32 names of the table; exactly one match runs it. Most commands
// queue the command key of the function key that does the same, so a command
// and its key behave identically; "move", "goto", "memory", "separate" and
// "dos" are carried out here; the rest belong to a region kind, which the
// main loop then calls with the command protocol key and the command text.
#include "app/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "aids/key_source.h"
#include "app/main_loop.h"
#include "app/view.h"
#include "graphics/graphics.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "ui/command_word.h"
#include "ui/message_line.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"

// About half a second, scaled by the movie pace.
static void pause_briefly() {
    clock_wait_until(clock_ticks() + 9);
}

int match_command(const char *text) {
    WordMatches m = match_command_word(
        text, command_word_length(text), [](int i) { return command_table[i].name; },
        COMMAND_COUNT);
    if (m.count == 0) return -1;
    return m.count == 1 ? m.first : -2;
}

// "move r c" and "goto r c": two integers after the command word.
static void scroll_command(const char *text, int mode) {
    int r, c;
    if (sscanf(text + command_word_length(text), " %d %d ", &r, &c) != 2) {
        show_message(-1, "argument error");
        if (mode == MOVE_ABSOLUTE) {
            pause_briefly();
            clear_message(-1);
        }
        return;
    }
    scroll_view(-1, r, c, mode);
}

static void memory_command() {
    char text[48];
    snprintf(text, sizeof text, "%ld/%ld bytes/total", static_cast<long>(memory_in_use()),
             static_cast<long>(memory_available_total()));
    show_message(-1, text);
}

int run_system_command(const char *text) {
    const char *shell = getenv("COMSPEC");
    if (!shell || !*shell) shell = "/bin/sh";
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        execl(shell, shell, "-c", text, static_cast<char *>(nullptr));
        int err = errno;
        printf("cannot run %s: %s\n", shell, strerror(err));
        fflush(stdout);
        _exit(127);
    }
    int status;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -1;
}

// Hands the screen to one command of the system's command processor and takes
// it back. The worksheet is not touched, whatever the command does.
static void dos_command() {
    if (!platform_has_command_processor()) {
        show_message(-1, "DOS commands cannot run in the browser");
        return;
    }
    char *text = main_state.command_text;
    text[0] = 0;
    ask_line_n(-1, "DOS> ", text, sizeof main_state.command_text);
    herc_clear_page();
    gr_text_mode();
    platform_release_display();
    if (run_system_command(text) != 0) printf("not enough memory to run DOS\n");
    printf("Press any key to return to Quadrel: ");
    fflush(stdout);
    key_source_read_key();
    printf("\n");
    platform_reclaim_display();
    gr_init(main_state.adapter_choice);
    redraw_screen();
}

static void move_command() {
    scroll_command(main_state.command_text, MOVE_RELATIVE);
}
static void goto_command() {
    scroll_command(main_state.command_text, MOVE_ABSOLUTE);
}
static void separate_command() {
    separate_regions(-1);
}

enum { MAIN = 999, EQN = KIND_EQN, TXT = KIND_TXT };

const Command command_table[COMMAND_COUNT] = {
    {"help", MAIN, CMD_HELP, nullptr},
    {"quit", MAIN, CMD_QUIT, nullptr},
    {"erase", MAIN, CMD_CUT, nullptr},
    {"unerase", MAIN, CMD_PASTE, nullptr},
    {"load", MAIN, CMD_LOAD, nullptr},
    {"save", MAIN, CMD_SAVE_AS, nullptr},
    {"split", MAIN, CMD_SPLIT, nullptr},
    {"unsplit", MAIN, CMD_UNSPLIT, nullptr},
    {"switch", MAIN, CMD_SWITCH, nullptr},
    {"print", MAIN, CMD_PRINT, nullptr},
    {"redraw", MAIN, CMD_REDRAW, nullptr},
    {"move", MAIN, 0, move_command},
    {"goto", MAIN, 0, goto_command},
    {"memory", MAIN, 0, memory_command},
    {"clear", MAIN, CMD_CLEAR, nullptr},
    {"append", MAIN, CMD_APPEND, nullptr},
    {"format", EQN, 0, nullptr},
    {"automatic", EQN, 0, nullptr},
    {"process", EQN, 0, nullptr},
    {"manual", EQN, 0, nullptr},
    {"mark", TXT, 0, nullptr},
    {"textcut", TXT, 0, nullptr},
    {"", TXT, 0, nullptr},
    {"textpaste", TXT, 0, nullptr},
    {"width", TXT, 0, nullptr},
    {"separate", MAIN, 0, separate_command},
    {"calculate", MAIN, CMD_CALCULATE, nullptr},
    {"insertline", MAIN, CMD_INSERT_LINE, nullptr},
    {"deleteline", MAIN, CMD_DELETE_LINE, nullptr},
    {"dos", MAIN, 0, dos_command},
    {"cut", MAIN, CMD_CUT, nullptr},
    {"paste", MAIN, CMD_PASTE, nullptr},
};

static void run_main_command(int i) {
    const Command &c = command_table[i];
    if (c.key != 0)
        push_command_key(c.key);
    else if (c.run)
        c.run();
}

int command_line(int *refresh) {
    (*refresh)++;
    char *text = main_state.command_text;
    for (;;) {
        text[0] = 0;
        ask_line_n(-1, " Command: ", text, sizeof main_state.command_text);
        if (!text[0]) return KIND_EQN;
        int i = match_command(text);
        if (i == -1) {
            show_message(-1, "Unknown Command");
            return MAIN;
        }
        if (i == -2) {
            show_message(-1, "ambiguous command");
            pause_briefly();
            clear_message(-1);
            continue;
        }
        if (command_table[i].owner != MAIN) return command_table[i].owner;
        run_main_command(i);
        return MAIN;
    }
}
