// The program's key codes. Raw keys are what the key source delivers: a
// character code, or minus the keyboard scan code of an extended key.
// Command keys are what the main loop and the kinds act on, after
// translate_key; a raw key without a row in its table is its own command key,
// so the two sets share numbers (raw Right and the command key of F9 are both
// -77). Protocol keys are the main loop's calls to a region's kind.
#pragma once

// Raw keys.
constexpr int RAW_CTRL_A = 1, RAW_CTRL_B = 2, RAW_BACKSPACE = 8, RAW_TAB = 9, RAW_ENTER = 13,
              RAW_CTRL_R = 18, RAW_CTRL_X = 24, RAW_ESC = 27, RAW_CTRL_BACKSPACE = 127;
constexpr int RAW_SHIFT_TAB = -15;
constexpr int RAW_F1 = -59, RAW_F2 = -60, RAW_F3 = -61, RAW_F4 = -62, RAW_F5 = -63, RAW_F6 = -64,
              RAW_F7 = -65, RAW_F8 = -66, RAW_F9 = -67, RAW_F10 = -68;
constexpr int RAW_HOME = -71, RAW_UP = -72, RAW_PAGE_UP = -73, RAW_LEFT = -75, RAW_RIGHT = -77,
              RAW_END = -79, RAW_DOWN = -80, RAW_PAGE_DOWN = -81, RAW_INS = -82, RAW_DEL = -83;
constexpr int RAW_SHIFT_F1 = -84, RAW_SHIFT_F10 = -93; // Shift-F1 … F10 = -84 … -93
constexpr int RAW_CTRL_F1 = -94, RAW_CTRL_F2 = -95, RAW_CTRL_F3 = -96, RAW_CTRL_F4 = -97,
              RAW_CTRL_F5 = -98, RAW_CTRL_F6 = -99, RAW_CTRL_F7 = -100, RAW_CTRL_F8 = -101,
              RAW_CTRL_F9 = -102, RAW_CTRL_F10 = -103;
constexpr int RAW_ALT_F1 = -104, RAW_ALT_F10 = -113; // Alt-F1 … F10 = -104 … -113
constexpr int RAW_CTRL_LEFT = -115, RAW_CTRL_RIGHT = -116, RAW_CTRL_END = -117,
              RAW_CTRL_PAGE_DOWN = -118, RAW_CTRL_HOME = -119, RAW_CTRL_PAGE_UP = -132;
// Alt-Backspace is the PC's extended key 14; Shift-Alt-Backspace gives the PC
// nothing of its own, so it has a code beyond every scan code (undo, redo).
constexpr int RAW_ALT_BACKSPACE = -14, RAW_SHIFT_ALT_BACKSPACE = -200;
// Alt with a letter: minus the letter's scan code.
constexpr int RAW_ALT_Q = -16, RAW_ALT_E = -18, RAW_ALT_T = -20, RAW_ALT_U = -22, RAW_ALT_I = -23,
              RAW_ALT_O = -24, RAW_ALT_P = -25, RAW_ALT_A = -30, RAW_ALT_S = -31, RAW_ALT_D = -32,
              RAW_ALT_F = -33, RAW_ALT_G = -34, RAW_ALT_H = -35, RAW_ALT_B = -48, RAW_ALT_N = -49;

// Command keys (besides the characters).
constexpr int CMD_UP = -1, CMD_DOWN = -2, CMD_LEFT = -3, CMD_RIGHT = -4, CMD_QUIT = -5;
constexpr int CMD_PAGE_UP = -45, CMD_PAGE_DOWN = -46, CMD_TAB_LEFT = -47, CMD_TAB_RIGHT = -48;
constexpr int CMD_ILLEGAL = -49; // a key the program does not use
constexpr int CMD_SPLIT = -50, CMD_SWITCH = -51, CMD_HELP = -53, CMD_UNSPLIT = -54,
              CMD_SAVE_AS = -56, CMD_PRINT = -57;
constexpr int CMD_FRAMES = -60, CMD_RUBOUT = -61, CMD_CUT = -62, CMD_PASTE = -63, CMD_REDRAW = -64,
              CMD_ESCAPE = -65, CMD_INSERT = -66, CMD_LOAD = -68, CMD_CLEAR = -69, CMD_APPEND = -70;
constexpr int CMD_CHARACTER_127 = -71; // Ctrl-Backspace: no command acts on it
constexpr int CMD_PREVIOUS_REGION = -72, CMD_NEXT_REGION = -73, CMD_FIRST_REGION = -74,
              CMD_LAST_REGION = -75;
constexpr int CMD_CALCULATE = -77, CMD_TAB = -78, CMD_BACK_TAB = -79;
constexpr int CMD_MARK_TEXT = -80, CMD_CUT_TEXT = -81, CMD_PASTE_TEXT = -82;
constexpr int CMD_INSERT_LINE = -83, CMD_DELETE_LINE = -84;
constexpr int CMD_UNDO = -85, CMD_REDO = -86;
constexpr int CMD_ENTER = 13, CMD_SEPARATE = 19, CMD_SPACE = 32;
constexpr int CMD_TOUCH = 17; // Ctrl-Q: an edit that changes nothing
// Ctrl-Y and Ctrl-Z, their own command keys: the tree of the equation under
// the cursor, and the memory manager's list of blocks, on the console.
constexpr int CMD_DUMP = 25, CMD_BLOCKS = 26;

// Protocol keys: what the main loop tells the kind of a region.
constexpr int PROTO_ENTERED = 0, PROTO_LEFT = 1, PROTO_COMMAND = 2, PROTO_REMOVED = 3;
