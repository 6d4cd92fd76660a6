// Start-up and the one main loop of the program. Each cycle takes one raw key,
// translates it into a command key, and either acts on it here (cursor
// movement, windows, file commands, cut and paste, the command line) or hands
// it to the kind of the region under the cursor through the kind table. The
// refresh step afterwards tells regions that the cursor left or entered them
// (the protocol keys PROTO_LEFT and PROTO_ENTERED), in that order.
#include "app/main_loop.h"

#include <cstdio>
#include <cstring>

#include "aids/diagnostics.h"
#include "aids/key_source.h"
#include "app/command_line.h"
#include "app/file_commands.h"
#include "app/program.h"
#include "app/reporter.h"
#include "app/undo.h"
#include "app/view.h"
#include "equation/edit.h"
#include "equation/tree.h"
#include "eval/calc_control.h"
#include "eval/float_checks.h"
#include "graphics/graphics.h"
#include "help/help.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "plot/plot.h"
#include "print/print.h"
#include "text/text_region.h"
#include "ui/message_line.h"
#include "ui/viewport.h"
#include "worksheet/memory.h"

MainLoopState main_state;

void main_loop_reset() {
    memset(&main_state, 0, sizeof main_state);
    command_keys_reset();
    main_state.current_kind = NO_REGION;
    main_state.refresh_pending = 1;
}

// Region calls ----------------------------------------------------------------------

static void call_kind(int kind, void *body, int key, int rel_row, int rel_col, char *text) {
    RegionKind &k = kind_row(kind);
    if (k.handle_key) k.handle_key(body, key, rel_row, rel_col, text);
}

static void take_region_under_cursor() {
    MainLoopState &m = main_state;
    m.current_kind = find_region_at_cursor(-1, &m.current_body, &m.current_region, &m.rel_row,
                                           &m.rel_col, &m.current_box);
    m.region_view = current_view();
}

// True when r is still linked into document d (a kind may have removed its own
// region while handling a key).
static bool region_alive(int d, const Region *r) {
    return region_in_document(view_document(d), r);
}

static void refresh_step() {
    MainLoopState &m = main_state;
    m.refresh_pending = 0;
    int old_kind = m.current_kind;
    Region *old_region = m.current_region;
    void *old_body = m.current_body;
    Box old_box = m.current_box;
    int old_rr = m.rel_row, old_rc = m.rel_col;
    // After F7, F8 or Ctrl-F7 the region left lies in the other window.
    int old_d = m.region_view;
    int d = current_view();
    if (m.skip_leave) {
        old_kind = NO_REGION;
        old_region = nullptr;
    }
    void *body;
    Region *region;
    int rr = 0, rc = 0;
    Box box{};
    int kind = find_region_at_cursor(-1, &body, &region, &rr, &rc, &box);
    auto left = [&] { return old_d != d || region != old_region; };
    // Only a region that is still in its document hears that it was left.
    if (old_kind != NO_REGION && left() && !region_alive(old_d, old_region)) {
        old_kind = NO_REGION;
        old_region = nullptr;
    }
    if (old_kind != NO_REGION && left()) {
        // The region is told in its own window: its redrawing and size
        // changes belong to that window's document and viewport.
        WindowLoan loan = use_window(old_d);
        gr_push_position();
        seek_region(view_document(old_d), old_region);
        set_viewport_for(&old_box);
        call_kind(old_kind, old_body, PROTO_LEFT, old_rr, old_rc, nullptr);
        gr_pop_position();
        end_window(loan);
        // Leaving may change the document (a kind may drop an empty region).
        kind = find_region_at_cursor(-1, &body, &region, &rr, &rc, &box);
    }
    bool entered = kind != NO_REGION && left();
    m.current_kind = kind;
    m.current_region = region;
    m.current_body = body;
    m.rel_row = rr;
    m.rel_col = rc;
    m.current_box = box;
    m.region_view = d;
    if (entered) {
        seek_region(view_document(d), region);
        set_viewport_for(&box);
        char empty[1] = "";
        call_kind(kind, body, PROTO_ENTERED, rr, rc, empty);
        take_region_under_cursor();
    }
    if (m.current_kind == NO_REGION) gr_set_cursor_shape(0);
}

// Cursor keys --------------------------------------------------------------------------

static void move_or_scroll(int drow, int dcol) {
    if (move_cursor(-1, drow, dcol, MOVE_RELATIVE) != 0) scroll_view(-1, drow, dcol, MOVE_RELATIVE);
}

static void tab_to(int col, int scroll_left) {
    int row = cursor_row();
    if (move_cursor(-1, row, col, MOVE_ABSOLUTE) == 0) return;
    scroll_view(-1, row, scroll_left, MOVE_ABSOLUTE);
    move_cursor(-1, row, col, MOVE_ABSOLUTE);
}

static void tab_left() {
    int col = (cursor_col() - 1) / 10 * 10;
    tab_to(col, col - 80 + 1);
}

static void tab_right() {
    int col = (cursor_col() + 10) / 10 * 10;
    tab_to(col, col - 80 + 10);
}

// Tells the equation under the cursor that it is left, before the cursor
// moves: the calculation on leaving may grow its box (a message, a result
// below it), and Enter goes below the box as it is then drawn. The refresh
// step afterwards does not tell it again.
static void leave_equation_first() {
    MainLoopState &m = main_state;
    int d = current_view();
    gr_push_position();
    seek_region(view_document(d), m.current_region);
    set_viewport_for(&m.current_box);
    call_kind(KIND_EQN, m.current_body, PROTO_LEFT, m.rel_row, m.rel_col, nullptr);
    gr_pop_position();
    m.skip_leave = 1;
    if (!region_alive(d, m.current_region)) return;
    seek_region(view_document(d), m.current_region);
    m.current_box = *current_box_of(view_document(d));
}

static void enter_key() {
    MainLoopState &m = main_state;
    if (m.current_kind == KIND_EQN) leave_equation_first();
    if (m.current_kind == NO_REGION) {
        int row = cursor_row();
        if (move_cursor(-1, row, 0, MOVE_ABSOLUTE) != 0) {
            scroll_view(-1, view_top(), 0, MOVE_ABSOLUTE);
            move_cursor(-1, row, 0, MOVE_ABSOLUTE);
        }
        move_or_scroll(1, 0);
        return;
    }
    const Box &b = m.current_box;
    int row = b.bottom + 2, col = b.left;
    if (move_cursor(-1, row, col, MOVE_ABSOLUTE) == 0) return;
    if (b.left < view_left()) scroll_view(-1, view_top(), b.left, MOVE_ABSOLUTE);
    if (move_cursor(-1, row, col, MOVE_ABSOLUTE) == 0) return;
    scroll_view(-1, b.bottom, view_left(), MOVE_ABSOLUTE);
    move_cursor(-1, row, col, MOVE_ABSOLUTE);
}

// Actions ---------------------------------------------------------------------------------

// F2: ends the program once neither window's work would be lost. Returns 1
// when the program is to end.
static int quit_key() {
    if (confirm_discard(0) != 0 || (view_state.split_row && confirm_discard(1) != 0)) {
        redraw_screen();
        return 0;
    }
    gr_text_mode();
    return 1;
}

static void cut_key() {
    MainLoopState &m = main_state;
    if (m.current_kind == NO_REGION) {
        discard_cut();
        return;
    }
    int kind = m.current_kind;
    place_cursor_in_region(nullptr, 0, 0);
    call_kind(kind, m.current_body, PROTO_REMOVED, m.rel_row, m.rel_col, m.command_text);
    cut_current_region();
    m.current_kind = NO_REGION;
    m.current_body = nullptr;
    m.current_region = nullptr;
    if (kind == KIND_EQN) redraw_view(-1, 1);
    m.skip_leave = 1;
    push_command_key(CMD_TOUCH);
}

static void command_key_esc() {
    MainLoopState &m = main_state;
    int k = command_line(&m.refresh_pending);
    if (k != KIND_EQN && k != KIND_TXT) return;
    m.command_key = PROTO_COMMAND;
    undo_before_command(-1);
    void *body = m.current_kind == k ? m.current_body : nullptr;
    call_kind(k, body, PROTO_COMMAND, m.rel_row, m.rel_col, m.command_text);
}

// Keys the loop does not take go to the region under the cursor; in free space a
// region is created for them first.
// F9 in an equation that holds something calculates it and changes nothing a
// save would write, so it needs no copy of the worksheet for undo (on a large
// worksheet that copy was a good part of the key). In an empty equation F9
// removes the region, which is a step like any other.
static bool key_keeps_worksheet(int key) {
    const MainLoopState &m = main_state;
    return key == KEY_F9 && m.current_kind == KIND_EQN && m.current_body &&
           !equation_empty(static_cast<const EquationControlBlock *>(m.current_body));
}

static void pass_to_region(int key) {
    MainLoopState &m = main_state;
    // The touch a cut queues belongs to the cut's step.
    if (key != CMD_TOUCH && !key_keeps_worksheet(key))
        undo_before_typing(-1, m.current_kind == NO_REGION ? nullptr : m.current_region);
    if (m.current_kind == NO_REGION) {
        create_region_at_cursor(key == '"' ? KIND_TXT : KIND_EQN);
        take_region_under_cursor();
        if (m.current_kind == NO_REGION) return; // no memory for the region
        undo_typing_in(m.current_region);
        set_viewport_for(&m.current_box);
        char empty[1] = "";
        call_kind(m.current_kind, nullptr, PROTO_ENTERED, 0, 0, empty);
        take_region_under_cursor();
        if (m.current_kind == NO_REGION) return;
    }
    call_kind(m.current_kind, m.current_body, key, m.rel_row, m.rel_col, m.command_text);
    m.refresh_pending++;
}

// The main loop's own commands. Each action returns whether the refresh step
// must run after it (false when the key went to the region under the cursor,
// or the command keeps the screen and region as they are).
static bool in_free_space() {
    return main_state.current_kind == NO_REGION;
}
static bool up(int) {
    move_or_scroll(-1, 0);
    return true;
}
static bool down(int) {
    move_or_scroll(1, 0);
    return true;
}
static bool left(int) {
    move_or_scroll(0, -1);
    return true;
}
static bool right(int) {
    move_or_scroll(0, 1);
    return true;
}
static bool page_up(int) {
    move_or_scroll(-5, 0);
    return true;
}
static bool page_down(int) {
    move_or_scroll(5, 0);
    return true;
}
static bool tab_left_key(int) {
    tab_left();
    return true;
}
static bool tab_right_key(int) {
    tab_right();
    return true;
}
// Tab, back tab and space move the cursor in free space; a region takes them.
static bool tab_or_space(int key) {
    if (!in_free_space()) {
        pass_to_region(key);
        return false;
    }
    if (key == CMD_BACK_TAB)
        tab_left();
    else if (key == CMD_TAB)
        tab_right();
    else
        move_or_scroll(0, 1);
    return true;
}
static bool enter(int key) {
    if (!in_free_space() && main_state.current_kind != KIND_EQN) {
        pass_to_region(key);
        return false;
    }
    enter_key();
    return true;
}
static bool separate(int) {
    undo_before_command(-1);
    separate_regions(current_view());
    return false;
}
static bool insert_line(int) {
    undo_before_command(-1);
    shift_regions_below(1);
    return true;
}
static bool delete_line(int) {
    undo_before_command(-1);
    shift_regions_below(-1);
    return true;
}
static bool previous_region(int) {
    goto_previous_region();
    return true;
}
static bool next_region(int) {
    goto_next_region();
    return true;
}
static bool first_region(int) {
    goto_first_region();
    return true;
}
static bool last_region(int) {
    goto_last_region();
    return true;
}
static bool cut(int) {
    undo_before_command(-1);
    cut_key();
    return true;
}
static bool paste(int) {
    if (in_free_space()) {
        undo_before_command(-1);
        paste_at_cursor();
        main_state.refresh_pending++;
        redraw_view(-1, 1);
    }
    return false;
}
static bool frames(int) {
    toggle_frames();
    return false;
}
static bool redraw(int) {
    redraw_screen();
    return true;
}
static bool help(int) {
    MainLoopState &m = main_state;
    int first_visit = m.help_screen == 1;
    show_help(m.help_screen);
    if (first_visit) m.help_screen = 0;
    return false;
}
static bool load(int) {
    undo_before_command(-1);
    load_command(current_view());
    main_state.skip_leave = 1;
    return true;
}
static bool save_as(int) {
    undo_end_step(); // a new name is no part of the step before it
    save_as_command(current_view());
    return true;
}
static bool append(int) {
    undo_before_command(-1);
    append_command(current_view());
    return true;
}
static bool clear(int) {
    undo_before_command(-1);
    clear_command(current_view());
    main_state.skip_leave = 1;
    return true;
}
static bool split_key(int) {
    split();
    return true;
}
static bool unsplit_key(int) {
    unsplit();
    return true;
}
static bool switch_key(int) {
    switch_windows();
    return true;
}
static bool print(int) {
    print_command();
    return true;
}
static bool escape(int) {
    command_key_esc();
    return false;
}
// Undo and redo replace the worksheet under the cursor: the region that was
// there is gone, so it is not told that it was left.
static bool undo_key(int) {
    undo_command();
    main_state.skip_leave = 1;
    return true;
}
static bool redo_key(int) {
    redo_command();
    main_state.skip_leave = 1;
    return true;
}
static bool illegal(int) {
    show_message(-1, "Illegal command");
    return false;
}

struct Action {
    int key;
    bool (*act)(int key);
};
static const Action actions[] = {
    {CMD_UP, up},
    {CMD_DOWN, down},
    {CMD_LEFT, left},
    {CMD_RIGHT, right},
    {CMD_PAGE_UP, page_up},
    {CMD_PAGE_DOWN, page_down},
    {CMD_TAB_LEFT, tab_left_key},
    {CMD_TAB_RIGHT, tab_right_key},
    {CMD_BACK_TAB, tab_or_space},
    {CMD_TAB, tab_or_space},
    {CMD_SPACE, tab_or_space},
    {CMD_ENTER, enter},
    {CMD_SEPARATE, separate},
    {CMD_INSERT_LINE, insert_line},
    {CMD_DELETE_LINE, delete_line},
    {CMD_PREVIOUS_REGION, previous_region},
    {CMD_NEXT_REGION, next_region},
    {CMD_FIRST_REGION, first_region},
    {CMD_LAST_REGION, last_region},
    {CMD_CUT, cut},
    {CMD_PASTE, paste},
    {CMD_FRAMES, frames},
    {CMD_REDRAW, redraw},
    {CMD_HELP, help},
    {CMD_LOAD, load},
    {CMD_SAVE_AS, save_as},
    {CMD_APPEND, append},
    {CMD_CLEAR, clear},
    {CMD_SPLIT, split_key},
    {CMD_UNSPLIT, unsplit_key},
    {CMD_SWITCH, switch_key},
    {CMD_PRINT, print},
    {CMD_ESCAPE, escape},
    {CMD_UNDO, undo_key},
    {CMD_REDO, redo_key},
    {CMD_ILLEGAL, illegal},
};

// Acts on one command key; any key without a row goes to the region under
// the cursor. Returns 1 when the user has quit.
static int dispatch(int key) {
    if (key == CMD_QUIT) return quit_key();
    for (const Action &a : actions)
        if (a.key == key) {
            if (a.act(key)) main_state.refresh_pending++;
            return 0;
        }
    pass_to_region(key);
    return 0;
}

int main_loop_cycle() {
    MainLoopState &m = main_state;
    // The refresh pending from start-up runs before the first key, so that a
    // worksheet loaded from the command line has its region under the cursor
    // entered just as after F5.
    if (m.refresh_pending) refresh_step();
    repeat_loss_summary();
    m.skip_leave = 0;
    int key = get_command_key();
    m.command_key = key;
    if (key == CMD_RUBOUT && m.current_kind == NO_REGION) key = CMD_LEFT;
    if (dispatch(key)) return 1;
    if (m.refresh_pending) refresh_step();
    repeat_loss_summary();
    undo_cursor_on(m.current_kind == NO_REGION ? nullptr : m.current_region);
    return 0;
}

// Start-up ------------------------------------------------------------------------------------

// Reads the switches. Returns the index of the first argument after them, or
// -1 for an unknown switch.
static int read_switches(int argc, char **argv) {
    int i = 1;
    if (argc <= 1) return 1;
    for (; i < argc && argv[i][0] == '/'; i++) {
        const char *a = argv[i];
        for (size_t p = 0; a[p]; p += 2) {
            if (a[p] != '/') return -1;
            char c = a[p + 1];
            switch (c) {
            case 'C':
            case 'c': main_state.adapter_choice = ADAPTER_CGA; break;
            case 'E':
            case 'e': main_state.adapter_choice = ADAPTER_EGA; break;
            case 'H':
            case 'h': main_state.adapter_choice = ADAPTER_HERCULES; break;
            case 'M':
            case 'm': main_state.manual_start = 1; break;
            case 'D':
            case 'd':
                if (!a[p + 2]) return -1;
                set_diagnostic_level(a[p + 2] - '0');
                p++;
                break;
            default: return -1;
            }
        }
    }
    return i;
}

static void title_screen() {
    gr_push_position();
    gr_move_to(19, 0);
    gr_put_string("    K o r v  ");
    gr_set_colour(7);
    gr_put_string("a n t a");
    gr_set_colour(2);
    gr_move_to(21, 0);
    gr_put_string("    \xE4  +  \xFB  =  \xF6  \xE5");
    gr_set_colour(7);
    gr_move_to(24, 0);
    gr_put_string("Quadrel 1.0   the live mathematical worksheet        Type F1 for help");
    gr_set_colour(15);
    gr_pop_position();
    main_state.help_screen = 1;
    push_back_raw_key(key_source_read_key());
    static const struct { int row, col, n; } erase[3] = {{19, 2, 21}, {21, 2, 21}, {24, 0, 71}};
    char blanks[72];
    gr_push_position();
    for (const auto &e : erase) {
        memset(blanks, ' ', e.n);
        blanks[e.n] = 0;
        gr_move_to(e.row, e.col);
        gr_put_string(blanks);
    }
    gr_pop_position();
}

// Length of a name once ".QDL" has been added where it has no ".".
static size_t normalised_length(const char *name) {
    size_t n = strlen(name);
    return strchr(name, '.') ? n : n + 4;
}

int startup(int argc, char **argv) {
    install_reporter(); // start-up may run out of memory before a window opens
    memory_init();
    int first = read_switches(argc, argv);
    // A command line the program cannot follow ends it with status 2.
    if (first < 0) {
        fputs("Unknown Switch.\n", stdout);
        return 2;
    }
    if (first < argc && normalised_length(argv[first]) > 29) {
        // A cut name could overwrite another file on the first save.
        printf("File name too long: %s\n", argv[first]);
        return 2;
    }
    gr_init(main_state.adapter_choice);
    eqn_register_kind();
    txt_register_kind();
    plot_install();
    for (int k = 0; k < kind_count(); k++)
        if (kind_row(k).on_start) kind_row(k).on_start();
    set_help_file("qdrl.hlp");
    if (main_state.manual_start) set_manual_start();
    if (first < argc) {
        snprintf(main_state.startup_name, sizeof main_state.startup_name, "%s", argv[first]);
        normalise_name(main_state.startup_name);
        bool exists = file_exists(main_state.startup_name);
        open_first_window(main_state.startup_name);
        if (!exists) show_message(-1, "new file");
    } else {
        open_first_window(nullptr);
        title_screen();
    }
    return -1;
}

int quadrel_main(int argc, char **argv) {
    platform_init();
    fp_set_portable(platform_float_checks_derived());
    program_reset();
    int status = startup(argc, argv);
    if (status >= 0) platform_exit(status);
    while (!main_loop_cycle()) {
    }
    platform_exit(0);
}
