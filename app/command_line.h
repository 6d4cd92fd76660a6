// The command line: Esc opens " Command: " on the current window's status line.
// A word (any unambiguous, case-sensitive prefix of a command) either queues
// the command key of the same action, is carried out here ("move", "goto",
// "memory", "separate", "dos"), or names the region kind that owns it.
#pragma once

struct Command {
    const char *name;
    int owner;     // 999 main, else the region kind (0 EQN, 1 TXT)
    int key;       // command key queued for the main loop, or 0
    void (*run)(); // carried out here when there is no key; else NULL
};
constexpr int COMMAND_COUNT = 32;
extern const Command command_table[COMMAND_COUNT];

// Runs one command. Increments *refresh once. Returns 999 when the command was
// dealt with here, or the kind that must receive PROTO_COMMAND with the
// command text (0 also for an empty command).
int command_line(int *refresh);
// Matches a command word (up to the first space of text) against the table:
// the index of the one match, -1 for none, -2 for more than one.
int match_command(const char *text);
// Runs text as one command through $COMSPEC (or /bin/sh) with "-c"; the
// command's exit status, or -1 when it could not be started.
int run_system_command(const char *text);
