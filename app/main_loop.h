// Start-up and the one main loop: read a key, translate it into a command key,
// act on it or hand it to the kind of the region under the cursor, then bring
// the bookkeeping of the region under the cursor up to date.
#pragma once
#include "ui/command_keys.h"
#include "worksheet/region.h"

struct MainLoopState {
    int current_kind;
    Region *current_region;
    void *current_body;
    int rel_row, rel_col;
    Box current_box;
    int region_view; // the window whose document holds current_region
    int command_key;
    int refresh_pending;
    int skip_leave;
    int help_screen;
    int adapter_choice;
    int manual_start; // /M
    char command_text[81];
    char startup_name[30];
};
extern MainLoopState main_state;
void main_loop_reset();

// The program: start-up, then the loop. Returns the exit status.
int quadrel_main(int argc, char **argv);
// Start-up steps 1..7 (switches through the title screen). Returns -1 to go
// on into the loop, or an exit status.
int startup(int argc, char **argv);
// One cycle of the main loop. Returns 1 when the user has quit.
int main_loop_cycle();
