// The keyboard table and its readers: window key presses, Alt + keypad digits,
// text input through code page 437, and a terminal's bytes and escape
// sequences (the xterm forms "ESC [ n ; m ~" and "ESC [ 1 ; m X", "ESC O X",
// the Linux console's "ESC [ [ X", and ESC before a key for Alt).
#include "platform/keymap.h"

#include <cstdio>
#include <cstring>

#include "platform/keys.h"
#include "platform/platform.h"

enum {
    U_F1 = 58,
    U_INSERT = 73,
    U_HOME,
    U_PAGEUP,
    U_END = 77,
    U_PAGEDOWN,
    U_RIGHT,
    U_LEFT,
    U_DOWN,
    U_UP,
    U_KP_ENTER = 88,
    U_KP_1,
    U_KP_0 = 98,
    U_KP_PERIOD
};
#define F(n, term)                                                                                 \
    { "F" #n, keycode_of_usage(U_F1 + n - 1), term, -(58 + n), -(83 + n), -(93 + n), -(103 + n) }
#define LETTER(c, scan)                                                                            \
    { #c, #c[0] - 'A' + 'a', nullptr, 0, 0, #c[0] - 'A' + 1, -(scan) }
#define DIGIT(c, scan)                                                                             \
    { #c, #c[0], nullptr, 0, 0, 0, -(scan) }
#define KP(name, usage, key)                                                                       \
    { "KP-" name, keycode_of_usage(usage), nullptr, key, key, key, 0 }

// Each PC key with what it gives plain, with Shift, Ctrl and Alt. The cursor
// pad's Ctrl column holds the keys the program knows (Ctrl-Up and Ctrl-Down
// give plain Up and Down); the keypad is the cursor pad when Num Lock is off
// and digits (as text) when it is on.
const KeyRow key_table[] = {
    {"Enter", 13, nullptr, 13, 13, 13, 13},
    {"KP-Enter", keycode_of_usage(U_KP_ENTER), nullptr, 13, 13, 13, 13},
    {"Esc", 27, nullptr, 27, 27, 27, 27},
    {"Tab", 9, nullptr, 9, -15, 9, 9},
    {"Backspace", 8, nullptr, 8, 8, 127, RAW_ALT_BACKSPACE},
    {"Up", keycode_of_usage(U_UP), "A", -72, -72, -72, -72},
    {"Down", keycode_of_usage(U_DOWN), "B", -80, -80, -80, -80},
    {"Right", keycode_of_usage(U_RIGHT), "C", -77, -77, -116, -77},
    {"Left", keycode_of_usage(U_LEFT), "D", -75, -75, -115, -75},
    {"Home", keycode_of_usage(U_HOME), "H 1~ 7~", -71, -71, -119, -71},
    {"End", keycode_of_usage(U_END), "F 4~ 8~", -79, -79, -117, -79},
    {"PgUp", keycode_of_usage(U_PAGEUP), "5~", -73, -73, -132, -73},
    {"PgDn", keycode_of_usage(U_PAGEDOWN), "6~", -81, -81, -118, -81},
    {"Ins", keycode_of_usage(U_INSERT), "2~", -82, -82, -82, -82},
    {"Del", 127, "3~", -83, -83, -83, -83},
    F(1, "P 11~ [A"),
    F(2, "Q 12~ [B"),
    F(3, "R 13~ [C"),
    F(4, "S 14~ [D"),
    F(5, "15~ [E"),
    F(6, "17~"),
    F(7, "18~"),
    F(8, "19~"),
    F(9, "20~"),
    F(10, "21~"),
    LETTER(A, 30),
    LETTER(B, 48),
    LETTER(C, 46),
    LETTER(D, 32),
    LETTER(E, 18),
    LETTER(F, 33),
    LETTER(G, 34),
    LETTER(H, 35),
    LETTER(I, 23),
    LETTER(J, 36),
    LETTER(K, 37),
    LETTER(L, 38),
    LETTER(M, 50),
    LETTER(N, 49),
    LETTER(O, 24),
    LETTER(P, 25),
    LETTER(Q, 16),
    LETTER(R, 19),
    LETTER(S, 31),
    LETTER(T, 20),
    LETTER(U, 22),
    LETTER(V, 47),
    LETTER(W, 17),
    LETTER(X, 45),
    LETTER(Y, 21),
    LETTER(Z, 44),
    DIGIT(1, 120),
    DIGIT(2, 121),
    DIGIT(3, 122),
    DIGIT(4, 123),
    DIGIT(5, 124),
    DIGIT(6, 125),
    DIGIT(7, 126),
    DIGIT(8, 127),
    DIGIT(9, 128),
    DIGIT(0, 129),
    KP("7", U_KP_1 + 6, -71),
    KP("8", U_KP_1 + 7, -72),
    KP("9", U_KP_1 + 8, -73),
    KP("4", U_KP_1 + 3, -75),
    KP("6", U_KP_1 + 5, -77),
    KP("1", U_KP_1, -79),
    KP("2", U_KP_1 + 1, -80),
    KP("3", U_KP_1 + 2, -81),
    KP("0", U_KP_0, -82),
    KP(".", U_KP_PERIOD, -83),
    KP("5", U_KP_1 + 4, 0),
};
const int key_table_size = sizeof key_table / sizeof key_table[0];

int key_row_raw(const KeyRow &row, int mods) {
    if ((mods & KEY_MOD_ALT) && (mods & KEY_MOD_SHIFT) && row.alt == RAW_ALT_BACKSPACE)
        return RAW_SHIFT_ALT_BACKSPACE;
    if ((mods & KEY_MOD_ALT) && row.alt) return row.alt;
    if ((mods & KEY_MOD_CTRL) && row.ctrl) return row.ctrl;
    if ((mods & KEY_MOD_SHIFT) && row.shift) return row.shift;
    return row.plain;
}

static const KeyRow *row_of_keycode(int keycode) {
    for (int i = 0; i < key_table_size; i++)
        if (key_table[i].keycode == keycode) return &key_table[i];
    return nullptr;
}

int keymap_window_key(int keycode, int mods) {
    // Upper-case letters come with Caps Lock on some systems.
    if (keycode >= 'A' && keycode <= 'Z') keycode += 'a' - 'A';
    const KeyRow *row = row_of_keycode(keycode);
    return row ? key_row_raw(*row, mods) : 0;
}

int keypad_digit(int keycode) {
    if (keycode == keycode_of_usage(U_KP_0)) return 0;
    int d = keycode - keycode_of_usage(U_KP_1);
    return d >= 0 && d < 9 ? d + 1 : -1;
}

void alt_compose_digit(AltCompose *c, int digit) {
    // The PC keeps the number in one byte: only its last value counts.
    c->value = (c->value * 10 + digit) % 256;
    c->active = true;
}

int alt_compose_release(AltCompose *c) {
    int key = c->active ? c->value : 0;
    *c = AltCompose{};
    return key;
}

// ---- window events ----

static int flush_held(KeyEvents *e, int *out) {
    int n = 0;
    if (e->held_key) out[n++] = e->held_key;
    e->held_key = 0;
    return n;
}

static bool character_key(int keycode) {
    return (keycode >= 'a' && keycode <= 'z') || (keycode >= '0' && keycode <= '9');
}

int key_event_press(KeyEvents *e, int keycode, int mods, int *out) {
    int n = flush_held(e, out);
    e->press_not_text = (mods & (KEY_MOD_CTRL | KEY_MOD_ALT)) != 0;
    int digit = keypad_digit(keycode);
    if (digit >= 0 && (mods & KEY_MOD_ALT)) {
        alt_compose_digit(&e->compose, digit);
        return n;
    }
    // With Num Lock on, the keypad's digits and point come as text.
    if ((mods & KEY_EVENT_NUM_LOCK) && (digit >= 0 || keycode == keycode_of_usage(U_KP_PERIOD)))
        return n;
    if (keycode >= 'A' && keycode <= 'Z') keycode += 'a' - 'A';
    int key = keymap_window_key(keycode, mods & 7);
    if (!key) return n;
    if ((mods & KEY_EVENT_RIGHT_ALT_ONLY) && character_key(keycode)) {
        e->held_key = key;
        e->held_char = keycode;
        return n;
    }
    out[n++] = key;
    return n;
}

int key_event_release(KeyEvents *e, bool alt_key, int *out) {
    int n = flush_held(e, out);
    if (alt_key) {
        int key = alt_compose_release(&e->compose);
        if (key) out[n++] = key;
    }
    return n;
}

int key_event_text(KeyEvents *e, const char *utf8, int *out) {
    int n = 0;
    if (e->held_key) {
        bool own =
            utf8[0] && !utf8[1] && (utf8[0] == e->held_char || utf8[0] == e->held_char - 'a' + 'A');
        if (own) return flush_held(e, out); // plain Alt: the key it was
        e->held_key = 0;                    // AltGr: a character of the layout
    } else if (e->press_not_text) {
        return 0;
    }
    const unsigned char *p = (const unsigned char *)utf8;
    int left = (int)strlen(utf8);
    while (left > 0 && n < KEY_EVENT_KEYS_MAX) {
        int used = 0;
        int key = term_decode(p, left, true, &used);
        if (used <= 0) break;
        if (key >= 32 && key != 127) out[n++] = key;
        p += used;
        left -= used;
    }
    return n;
}

int unicode_to_cp437(unsigned u) {
    if (u >= 32 && u < 127) return (int)u;
    // Look-alikes people type for the code page's letters.
    static const struct {
        unsigned u;
        int code;
    } aliases[] = {{0x03B2, 225}, {0x03BC, 230}, {0x2211, 228}, {0x2126, 234}};
    for (const auto &a : aliases)
        if (a.u == u) return a.code;
    for (int code = 128; code < 256; code++)
        if (cp437_to_unicode(code) == u) return code;
    return 0;
}

// ---- terminal ----

// Whether the word w (length n) is one of the space-separated words of list.
static bool term_word_in(const char *list, const char *w, int n) {
    for (const char *p = list; p && *p;) {
        const char *end = strchr(p, ' ');
        int len = end ? (int)(end - p) : (int)strlen(p);
        if (len == n && memcmp(p, w, n) == 0) return true;
        p = end ? end + 1 : nullptr;
    }
    return false;
}

static int term_named_key(const char *word, int n, int mods) {
    if (n == 1 && word[0] == 'Z') return -15; // back tab
    for (int i = 0; i < key_table_size; i++)
        if (term_word_in(key_table[i].term, word, n)) return key_row_raw(key_table[i], mods);
    return 0;
}

// ESC [ or ESC O and what follows up to the final byte.
static int term_sequence(const unsigned char *s, int n, bool complete, int *used) {
    int i = 2;
    char word[16];
    if (s[1] == '[' && i < n && s[i] == '[') { // Linux console F1..F5
        if (i + 1 >= n) return complete ? (*used = n, 0) : TERM_INCOMPLETE;
        word[0] = '[';
        word[1] = (char)s[i + 1];
        *used = i + 2;
        return term_named_key(word, 2, 0);
    }
    int params[4] = {0, 0, 0, 0}, np = 0;
    for (; i < n; i++) {
        unsigned char c = s[i];
        if (c >= '0' && c <= '9') {
            if (np < 4 && params[np] < 1000) params[np] = params[np] * 10 + (c - '0');
        } else if (c == ';') {
            if (np < 4) np++;
        } else if (c >= 0x40 && c <= 0x7E) {
            *used = i + 1;
            int mods = np >= 1 && params[1] > 1 ? (params[1] - 1) & 7 : 0;
            int wn = 1;
            if (c == '~') {
                wn = snprintf(word, sizeof word, "%d~", params[0]);
            } else {
                word[0] = (char)c;
            }
            return term_named_key(word, wn, mods);
        } else if (c < 0x20 || c > 0x7E) {
            *used = i; // broken off: drop what came so far
            return 0;
        }
    }
    if (!complete && n - 2 < 12) return TERM_INCOMPLETE;
    *used = n;
    return 0;
}

static int term_utf8(const unsigned char *s, int n, bool complete, int *used) {
    int extra = (s[0] & 0xE0) == 0xC0   ? 1
                : (s[0] & 0xF0) == 0xE0 ? 2
                : (s[0] & 0xF8) == 0xF0 ? 3
                                        : -1;
    if (extra < 0) return *used = 1, 0;
    unsigned u = s[0] & (0x3F >> extra);
    for (int i = 1; i <= extra; i++) {
        if (i >= n) return complete ? (*used = n, 0) : TERM_INCOMPLETE;
        if ((s[i] & 0xC0) != 0x80) return *used = i, 0;
        u = u << 6 | (s[i] & 0x3F);
    }
    *used = extra + 1;
    return unicode_to_cp437(u);
}

// A single byte: Backspace sends DEL and Ctrl-Backspace ^H on the usual
// terminals; Enter may come as line feed.
static int term_byte(unsigned char c) {
    if (c == 127) return 8;
    if (c == 8) return 127;
    if (c == 10) return 13;
    return c;
}

int term_decode(const unsigned char *s, int n, bool complete, int *used) {
    *used = 0;
    if (n <= 0) return TERM_INCOMPLETE;
    if (s[0] >= 0x80) return term_utf8(s, n, complete, used);
    if (s[0] != 27) return *used = 1, term_byte(s[0]);
    if (n == 1) return complete ? (*used = 1, 27) : TERM_INCOMPLETE;
    if (s[1] == '[' || s[1] == 'O') {
        // ESC O alone at the end of the input is Alt-O.
        if (n == 2 && !complete) return TERM_INCOMPLETE;
        if (n > 2 || s[1] == '[') return term_sequence(s, n, complete, used);
    }
    // ESC before Backspace (DEL, or ^H) is Alt-Backspace: undo. Shift makes
    // no difference to the bytes, so redo has no terminal key.
    if (s[1] == 127 || s[1] == 8) return *used = 2, RAW_ALT_BACKSPACE;
    // ESC before a letter or digit is Alt with that key.
    unsigned char c = s[1];
    if (c >= 'a' && c <= 'z') c = (unsigned char)(c - 'a' + 'A');
    for (int i = 0; i < key_table_size; i++) {
        const KeyRow &r = key_table[i];
        if (r.name[1] == 0 && (unsigned char)r.name[0] == c && r.alt) return *used = 2, r.alt;
    }
    return *used = 1, 27;
}
