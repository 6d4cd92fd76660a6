// The PC keyboard as the program reads it: one table from the keys of a modern
// keyboard (a window's key codes, a terminal's escape sequences) to the raw
// keys of the PC, character codes 1..255 or minus a BIOS scan code. Printable
// characters are not in it: they arrive as text (layout-independent) and are
// mapped through code page 437. Pure functions, so every key can be tested
// without a window or a terminal.
#pragma once

// Window key codes, numbered as SDL numbers them (a letter or digit is its
// character; other keys are their USB usage with bit 30 set), so the table
// needs no SDL header.
constexpr int keycode_of_usage(int usage) {
    return usage | (1 << 30);
}

enum { KEY_MOD_SHIFT = 1, KEY_MOD_ALT = 2, KEY_MOD_CTRL = 4 }; // a terminal's bits too

struct KeyRow {
    const char *name; // as key scripts name it ("F1", "Home", "A", "KP-7")
    int keycode;      // the window's key code
    const char *term; // a terminal's sequence after ESC [ or ESC O: "A", "15~"; or nullptr
    int plain, shift, ctrl, alt; // raw keys; 0 where the PC has none
};
extern const KeyRow key_table[];
extern const int key_table_size;

// The raw key of a row with modifiers: Alt before Ctrl before Shift, and the
// plain key when the PC has no key for that modifier.
int key_row_raw(const KeyRow &row, int mods);
// The raw key of a window key press; 0 for keys that are text or unknown.
int keymap_window_key(int keycode, int mods);
// Keypad digit of a window key code (0..9), or -1.
int keypad_digit(int keycode);

// Alt held while keypad digits are typed: on release of Alt the number typed,
// modulo 256, is the key (codes 128..255 have no key of their own).
struct AltCompose {
    int value;
    bool active;
};
void alt_compose_digit(AltCompose *c, int digit);
// The composed key on release of Alt (1..255), or 0 when none was typed.
int alt_compose_release(AltCompose *c);

// A window's key events in the order they come (presses, releases, text) and
// the keys they give. Text belongs to the press before it: the text of a
// press with Ctrl or Alt is no text (that press was a key). A press with the
// right Alt key alone may be AltGr, which types characters on many layouts:
// its key waits for the text that follows, and a character other than the
// key's own is taken as text instead.
struct KeyEvents {
    AltCompose compose;
    bool press_not_text;
    int held_key;  // the right-Alt key waiting for its text, or 0
    int held_char; // the character of the key pressed (a..z, 0..9)
};
enum { KEY_EVENT_KEYS_MAX = 40 }; // keys one event can give (text is at most 32 bytes)
constexpr int KEY_EVENT_NUM_LOCK = 8, KEY_EVENT_RIGHT_ALT_ONLY = 16; // more mods bits
// Each writes the keys the event gives to out and returns how many.
int key_event_press(KeyEvents *e, int keycode, int mods, int *out);
int key_event_release(KeyEvents *e, bool alt_key, int *out);
int key_event_text(KeyEvents *e, const char *utf8, int *out);

// The code page 437 code (32..126, 128..255) of a Unicode character typed as
// text, or 0 when the character set has none.
int unicode_to_cp437(unsigned u);

// Decodes the next key from a terminal's bytes s[0..n). Sets *used to the bytes
// taken and returns the raw key, 0 when they make no key (an unknown sequence),
// or TERM_INCOMPLETE when more bytes are needed; complete says that no more
// are coming now (a lone ESC is then the Esc key).
enum { TERM_INCOMPLETE = -100000 };
int term_decode(const unsigned char *s, int n, bool complete, int *used);
