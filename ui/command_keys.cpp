// Command keys: each raw key from the key source becomes, through one
// table, the key the program acts on. Keys pushed back (the command line's
// chosen command, scripted input in tests) come first, last in first out. The
// main loop and the prompts' line editor read keys here alike, so a movie
// drives a prompt exactly as it drives the worksheet.
#include "ui/command_keys.h"

#include <cstring>

#include "aids/key_source.h"
#include "platform/keys.h"
#include "ui/message_line.h"

CommandKeys command_keys;

void command_keys_reset() {
    memset(&command_keys, 0, sizeof command_keys);
}

void push_command_key(int key) {
    if (command_keys.pending_count >= PENDING_KEYS_MAX) return;
    command_keys.pending[command_keys.pending_count++] = key;
}

// The keys that become another command key. The function keys, the cursor
// keys and the editing keys take their commands; Alt with a letter types a
// Greek or mathematical letter of the PC character set.
struct Translation {
    int raw, command;
};
static const Translation translations[] = {
    {RAW_F1, CMD_HELP},
    {RAW_F2, CMD_QUIT},
    {RAW_F3, CMD_CUT},
    {RAW_F4, CMD_PASTE},
    {RAW_F5, CMD_LOAD},
    {RAW_F6, CMD_SAVE_AS},
    {RAW_F7, CMD_SPLIT},
    {RAW_F8, CMD_SWITCH},
    {RAW_F9, CMD_CALCULATE},
    {RAW_F10, CMD_INSERT_LINE},
    {RAW_CTRL_B, CMD_FRAMES},
    {RAW_BACKSPACE, CMD_RUBOUT},
    {RAW_DEL, CMD_RUBOUT},
    {RAW_TAB, CMD_TAB},
    {RAW_SHIFT_TAB, CMD_BACK_TAB},
    {RAW_CTRL_R, CMD_REDRAW},
    {RAW_CTRL_X, CMD_MARK_TEXT},
    {RAW_ESC, CMD_ESCAPE},
    {RAW_CTRL_BACKSPACE, CMD_CHARACTER_127},
    {RAW_HOME, CMD_PREVIOUS_REGION},
    {RAW_UP, CMD_UP},
    {RAW_PAGE_UP, CMD_PAGE_UP},
    {RAW_LEFT, CMD_LEFT},
    {RAW_RIGHT, CMD_RIGHT},
    {RAW_END, CMD_NEXT_REGION},
    {RAW_DOWN, CMD_DOWN},
    {RAW_PAGE_DOWN, CMD_PAGE_DOWN},
    {RAW_INS, CMD_INSERT},
    {RAW_CTRL_F3, CMD_CUT_TEXT},
    {RAW_CTRL_F4, CMD_PASTE_TEXT},
    {RAW_CTRL_F7, CMD_UNSPLIT},
    {RAW_CTRL_F10, CMD_DELETE_LINE},
    {RAW_CTRL_LEFT, CMD_TAB_LEFT},
    {RAW_CTRL_RIGHT, CMD_TAB_RIGHT},
    {RAW_CTRL_END, CMD_LAST_REGION},
    {RAW_CTRL_HOME, CMD_FIRST_REGION},
    {RAW_ALT_BACKSPACE, CMD_UNDO},
    {RAW_SHIFT_ALT_BACKSPACE, CMD_REDO},
    {RAW_ALT_A, 224}, // α
    {RAW_ALT_B, 225}, // ß
    {RAW_ALT_G, 226}, // Γ
    {RAW_ALT_P, 227}, // π
    {RAW_ALT_S, 229}, // σ
    {RAW_ALT_U, 230}, // µ
    {RAW_ALT_T, 231}, // τ
    {RAW_ALT_H, 232}, // Φ
    {RAW_ALT_Q, 233}, // Θ
    {RAW_ALT_O, 234}, // Ω
    {RAW_ALT_D, 235}, // δ
    {RAW_ALT_I, 236}, // ∞
    {RAW_ALT_F, 237}, // φ
    {RAW_ALT_E, 238}, // ε
    {RAW_ALT_N, 252}, // ⁿ
};

// Function keys with Shift, Ctrl or Alt that have no command, and Ctrl-PgDn
// and Ctrl-PgUp.
static bool unassigned(int raw) {
    if (raw <= RAW_SHIFT_F1 && raw >= RAW_CTRL_F2) return true; // Shift-F1 … F10, Ctrl-F1, F2
    if (raw <= RAW_ALT_F1 && raw >= RAW_ALT_F10) return true;
    switch (raw) {
    case RAW_CTRL_F5:
    case RAW_CTRL_F6:
    case RAW_CTRL_F8:
    case RAW_CTRL_F9:
    case RAW_CTRL_PAGE_DOWN:
    case RAW_CTRL_PAGE_UP: return true;
    default: return false;
    }
}

int translate_key(int raw) {
    for (const Translation &t : translations)
        if (t.raw == raw) return t.command;
    return unassigned(raw) ? CMD_ILLEGAL : raw;
}

int get_command_key() {
    if (command_keys.pending_count > 0) return command_keys.pending[--command_keys.pending_count];
    int raw = get_raw_key();
    clear_message(-1);
    return translate_key(raw);
}
