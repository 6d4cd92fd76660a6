// Compiles key scripts into movie files. The script reader walks the text once,
// keeping line and column for its error messages; every key it finds is given
// the pending delay and appended. Literal characters outside ASCII are read as
// UTF-8 and mapped to their code page 437 codes, so a script can hold the
// Greek letters and symbols the program shows.
#include "tools/movie_script.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Code page 437, codes 128..255, as Unicode.
const unsigned short cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Letters people type for the code page's look-alikes.
struct Alias {
    unsigned cp;
    int code;
};
const Alias cp437_aliases[] = {
    {0x03B2, 225}, // Greek beta for sharp s
    {0x03BC, 230}, // Greek mu for micro sign
    {0x2211, 228}, // n-ary summation for capital sigma
    {0x2126, 234}, // ohm sign for capital omega
};

// Returns 0..255 for a Unicode character, or -1 when neither table holds it. Codes below 128 pass
// through unchanged, control codes and 0 included, so decode_char has to reject 0 itself.
int cp437_code(unsigned cp) {
    if (cp < 128) return (int)cp;
    // The index gives the code: 0x00E9 sits at index 2, so it becomes 130.
    for (int i = 0; i < 128; i++)
        if (cp437_high[i] == cp) return 128 + i;
    // The aliases come second, so they only add spellings for characters the main table lacks.
    for (const Alias &a : cp437_aliases)
        if (a.cp == cp) return a.code;
    return -1;
}

// Decodes the UTF-8 character at *pos into its code page 437 code and moves
// *pos past it; sets *why when it is not a usable key.
int decode_char(const std::string &s, size_t *pos, const char **why) {
    // The caller must pass a *pos inside s; this byte is read without a check.
    unsigned char b = (unsigned char)s[*pos];
    unsigned cp;
    // Number of continuation bytes the lead byte announces, 0 to 3.
    int extra;
    if (b < 0x80)
        cp = b, extra = 0;
    else if ((b & 0xE0) == 0xC0)
        cp = b & 0x1F, extra = 1;
    else if ((b & 0xF0) == 0xE0)
        cp = b & 0x0F, extra = 2;
    else if ((b & 0xF8) == 0xF0)
        cp = b & 0x07, extra = 3;
    else
        return ++*pos, *why = "invalid UTF-8", -1;
    ++*pos;
    // A missing or wrong continuation byte stops the loop before it is consumed, so a newline that
    // cuts a character short is still there for the reader.
    for (int i = 0; i < extra; i++) {
        if (*pos >= s.size() || ((unsigned char)s[*pos] & 0xC0) != 0x80)
            return *why = "invalid UTF-8", -1;
        // Each continuation byte adds six bits: C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
        cp = cp << 6 | ((unsigned char)s[(*pos)++] & 0x3F);
    }
    int code = cp437_code(cp);
    if (code == 0)
        *why = "a NUL character is not a key";
    else if (code < 0)
        *why = "character has no code page 437 code; use {key N}";
    // On failure this may be 0 or -1, so callers test *why and not the returned code.
    return code;
}

// A table row: positive keys are character codes, negative ones are scan codes with the sign
// turned.
struct NamedKey {
    const char *name;
    int key;
};

const NamedKey plain_keys[] = {
    {"Enter", 13},    {"Return", 13},    {"Esc", 27},  {"Escape", 27},  {"Tab", 9},
    {"Backspace", 8}, {"Space", 32},     {"Del", -83}, {"Delete", -83}, {"Ins", -82},
    {"Insert", -82},  {"Home", -71},     {"End", -79}, {"PgUp", -73},   {"PageUp", -73},
    {"PgDn", -81},    {"PageDown", -81}, {"Up", -72},  {"Down", -80},   {"Left", -75},
    {"Right", -77},
};
// Names here and in shift_keys are stored without the modifier, since movie_key_named strips it
// before the lookup.
const NamedKey ctrl_keys[] = {
    {"Home", -119}, {"End", -117},  {"Left", -115},     {"Right", -116},
    {"PgUp", -132}, {"PgDn", -118}, {"Backspace", 127},
};
const NamedKey shift_keys[] = {{"Tab", -15}, {"Alt-Backspace", -200}};

// BIOS scan codes of the letter keys, A..Z.
const int letter_scan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                             49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// The casts to unsigned char are needed because tolower is undefined for negative values, which
// UTF-8 bytes can be where char is signed.
bool same_name(const std::string &a, const char *b) {
    if (a.size() != strlen(b)) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
    return true;
}

// Succeeds only when something remains after the prefix, so "Ctrl-" alone stays whole and ends up
// as an unknown name. On failure *s is unchanged.
bool strip_prefix(std::string *s, const char *prefix) {
    size_t n = strlen(prefix);
    if (s->size() <= n || !same_name(s->substr(0, n), prefix)) return false;
    s->erase(0, n);
    return true;
}

// Leaves *key untouched when the name is not in the table.
bool find_in(const NamedKey *table, size_t count, const std::string &name, int *key) {
    for (size_t i = 0; i < count; i++)
        if (same_name(name, table[i].name)) {
            *key = table[i].key;
            return true;
        }
    return false;
}

// F1..F10 as 1..10, else 0.
int function_number(const std::string &name) {
    // At most two digits get past this length check, so n below cannot exceed 99.
    if (name.size() < 2 || name.size() > 3 || toupper((unsigned char)name[0]) != 'F') return 0;
    int n = 0;
    for (size_t i = 1; i < name.size(); i++) {
        if (!isdigit((unsigned char)name[i])) return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n >= 1 && n <= 10 ? n : 0;
}

// 0..25 for a single letter in either case, else -1. The result indexes letter_scan directly.
int letter_index(const std::string &name) {
    if (name.size() != 1 || !isalpha((unsigned char)name[0])) return -1;
    return toupper((unsigned char)name[0]) - 'A';
}

} // namespace

// Strips one modifier and then searches only that modifier's keys. Each modifier branch returns,
// so a prefixed name never falls through to the plain keys.
bool movie_key_named(const std::string &full, int *key) {
    std::string name = full;
    int f;
#define TABLE(t) t, sizeof t / sizeof t[0]
    if (strip_prefix(&name, "Ctrl-")) {
        // Function keys are consecutive in each group, so an offset is enough: Ctrl-F1 is -94 and
        // Ctrl-F10 is -103.
        if ((f = function_number(name))) return *key = -93 - f, true;
        // Control characters: Ctrl-A is 1, Ctrl-Z is 26.
        if (letter_index(name) >= 0) return *key = letter_index(name) + 1, true;
        return find_in(TABLE(ctrl_keys), name, key);
    }
    // Shift- is tested before Alt-, so "Shift-Alt-Backspace" reaches shift_keys as
    // "Alt-Backspace". With the modifiers the other way round the name is unknown.
    if (strip_prefix(&name, "Shift-")) {
        if ((f = function_number(name))) return *key = -83 - f, true;
        return find_in(TABLE(shift_keys), name, key);
    }
    if (strip_prefix(&name, "Alt-")) {
        if ((f = function_number(name))) return *key = -103 - f, true;
        // Alt with a letter gives the negated scan code of that key: Alt-A is -30.
        if (letter_index(name) >= 0) return *key = -letter_scan[letter_index(name)], true;
        // Alt-1..Alt-9, Alt-0 are scan codes 120..129.
        if (name.size() == 1 && isdigit((unsigned char)name[0]))
            return *key = name[0] == '0' ? -129 : -(119 + (name[0] - '0')), true;
        if (same_name(name, "Backspace")) return *key = -14, true;
        return false;
    }
    // No modifier: F1 is -59, F10 is -68.
    if ((f = function_number(name))) return *key = -58 - f, true;
    return find_in(TABLE(plain_keys), name, key);
#undef TABLE
}

std::string movie_record(int delay, int key) {
    // A space (32) also becomes '.', as do negative keys and codes from 127 up.
    char c = key > 32 && key < 127 ? (char)key : '.';
    char buf[48];
    snprintf(buf, sizeof buf, "[%d %d %c]\n", delay, key, c);
    return buf;
}

namespace {

// State of one pass over a script. The methods that return bool give false only after fail() has
// set *error, and the callers pass that straight up to run().
struct Reader {
    // A reference, so the script must outlive the reader.
    const std::string &text;
    size_t pos = 0;
    int line = 1, column = 1;
    int default_delay = movie_default_delay;
    long long wait = 0; // pending {wait}, added up
    // Separate from wait, so that {wait 0} still replaces the default delay with 0.
    bool waiting = false;
    bool too_many = false; // a key past movie_keys_max was asked for
    std::vector<MovieKey> *keys = nullptr;
    std::string *error = nullptr;

    bool at_end() const { return pos >= text.size(); }
    // Must not be called at the end of the text; callers check at_end() first.
    unsigned char peek() const { return (unsigned char)text[pos]; }

    // Advances over one byte, counting lines and (UTF-8) characters.
    void advance() {
        unsigned char c = peek();
        pos++;
        if (c == '\n') {
            line++;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            // Continuation bytes do not count, so a two-byte letter moves the column by one.
            column++;
        }
    }

    bool fail(int l, int c, const std::string &what) {
        char where[48];
        // qmovie picks this prefix apart with sscanf to print SCRIPT:LINE:COLUMN, so both formats
        // must change together.
        snprintf(where, sizeof where, "line %d, column %d: ", l, c);
        *error = where + what;
        return false;
    }

    void emit(int key) {
        // Only sets a flag; run() turns it into an error at the position of the item that went
        // over the limit.
        if (keys->size() >= (size_t)movie_keys_max) {
            too_many = true;
            return;
        }
        // A pending wait replaces the default delay and is not added to it. It is used up here, so
        // the next key has the default again.
        int delay = waiting ? (int)wait : default_delay;
        waiting = false;
        wait = 0;
        keys->push_back({delay, key});
    }

    // Takes one literal character (UTF-8) as its code page 437 code.
    bool literal(int l, int c, int *code) {
        // Decoding works on a copy of the position; the bytes are then passed through advance() so
        // that line and column stay right.
        size_t at = pos;
        const char *why = nullptr;
        *code = decode_char(text, &at, &why);
        while (pos < at)
            advance();
        if (why) return fail(l, c, why);
        return true;
    }

    // A signed decimal that fits an int, the whole of s.
    static bool parse_int(const std::string &s, int *out) {
        size_t i = 0;
        bool negative = false;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
        // Rejects an empty string and a lone sign.
        if (i == s.size()) return false;
        long long v = 0;
        for (; i < s.size(); i++) {
            if (!isdigit((unsigned char)s[i])) return false;
            v = v * 10 + (s[i] - '0');
            // Checked after every digit, so v cannot overflow however long the number is. The
            // extra 1 lets the digits of INT_MIN through; the range check after the sign is
            // applied refuses the same value when positive.
            if (v > (long long)INT_MAX + 1) return false;
        }
        v = negative ? -v : v;
        if (v < INT_MIN || v > INT_MAX) return false;
        *out = (int)v;
        return true;
    }

    // "word N" directives inside braces; *taken says whether body was one.
    bool directive(const std::string &body, int l, int c, bool *taken) {
        // Without a space, find gives npos and the whole body becomes the word. {wait} then has an
        // empty argument, which parse_int refuses.
        size_t space = body.find(' ');
        std::string word = body.substr(0, space);
        std::string arg;
        if (space != std::string::npos) {
            size_t from = body.find_first_not_of(' ', space);
            if (from != std::string::npos) arg = body.substr(from);
        }
        *taken = same_name(word, "key") || same_name(word, "wait") || same_name(word, "delay");
        // True with *taken false means "not a directive", not success in emitting anything;
        // braced() goes on to try key names.
        if (!*taken) return true;
        int n;
        if (!parse_int(arg, &n)) return fail(l, c, "{" + word + " N} needs a whole number");
        if (same_name(word, "key")) {
            if (n == 0 || n < -255 || n > 255)
                return fail(l, c, "key code must be 1..255 or -1..-255");
            emit(n);
        } else if (same_name(word, "wait")) {
            // Waits add up until a key takes them: {wait 5}{wait 7}x delays x by 12.
            wait += n;
            if (wait > INT_MAX || wait < INT_MIN) return fail(l, c, "waits add up beyond range");
            waiting = true;
        } else {
            // Lasts for the rest of the script and leaves a pending wait alone.
            default_delay = n;
        }
        return true;
    }

    // The text between braces: a directive, or a key name or single character
    // with an optional repeat count "*N".
    bool braced(const std::string &body, int l, int c) {
        bool taken;
        if (!directive(body, l, c, &taken)) return false;
        if (taken) return true;
        std::string name = body;
        int count = 1;
        // The last star splits off the count, and a star in first place is the key itself: {*}
        // types one star and {**3} types three.
        size_t star = body.rfind('*');
        if (star != std::string::npos && star > 0) {
            name = body.substr(0, star);
            if (!parse_int(body.substr(star + 1), &count) || count < 1 || count > 10000)
                return fail(l, c, "repeat count must be 1..10000");
        }
        int key;
        size_t at = 0;
        const char *why = nullptr;
        // A name that starts with a plain letter also decodes, so the test below needs the whole
        // name to be consumed before it counts as a single character.
        int one = decode_char(name, &at, &why);
        if (!why && at == name.size()) {
            key = one; // a single character stands for itself
        } else if (!movie_key_named(name, &key)) {
            return fail(l, c, "unknown key name {" + name + "}");
        }
        // Only the first repeat takes a pending wait. The flag ends the loop as soon as the key
        // limit is hit.
        for (int i = 0; i < count && !too_many; i++)
            emit(key);
        return true;
    }

    bool brace() {
        int l = line, c = column;
        advance(); // '{'
        std::string body;
        // Handled before the general scan, which would take the first } as the end of an empty
        // body.
        if (!at_end() && peek() == '}') { // "{}}" is the character '}'
            advance();
            if (at_end() || peek() != '}') return fail(l, c, "empty braces {}");
            advance();
            emit('}');
            return true;
        }
        // Stops at a line end, so a forgotten } is reported where its brace opened. An inner { is
        // ordinary text, which makes {{} type a '{'.
        while (!at_end() && peek() != '}' && peek() != '\n') {
            body += (char)peek();
            advance();
        }
        if (at_end() || peek() == '\n') return fail(l, c, "unclosed {");
        advance();
        return braced(body, l, c);
    }

    bool run() {
        while (!at_end()) {
            int l = line, c = column;
            unsigned char b = peek();
            // A # further along the line is typed as a literal character.
            if (b == '#' && column == 1) { // comment line
                while (!at_end() && peek() != '\n')
                    advance();
            } else if (b == '\n' || b == '\r') {
                advance(); // line ends are layout, not keys
            } else if (b == '{') {
                if (!brace()) return false;
            } else if (b == '}') {
                return fail(l, c, "a lone } (write {}} for the character)");
            } else {
                int code;
                if (!literal(l, c, &code)) return false;
                emit(code);
            }
            if (too_many)
                return fail(
                    l, c, "the script makes more than " + std::to_string(movie_keys_max) + " keys");
        }
        // A leftover {delay N} is harmless, but a wait without a following key would be lost
        // silently, so it is an error.
        if (waiting) return fail(line, column, "{wait} at the end has no key to delay");
        return true;
    }
};

} // namespace

bool movie_parse(const std::string &script, std::vector<MovieKey> *keys, std::string *error) {
    // Stands in for the message when the caller passes a null error; keys must not be null.
    std::string scratch;
    Reader r{script};
    r.keys = keys;
    r.error = error ? error : &scratch;
    // Earlier contents are dropped. After a failure the vector can hold the keys read before the
    // error.
    keys->clear();
    return r.run();
}

bool movie_compile(const std::string &script, std::string *movie, std::string *error) {
    std::vector<MovieKey> keys;
    if (!movie_parse(script, &keys, error)) return false;
    // Reached only after a full parse, so a bad script leaves *movie as it was.
    movie->clear();
    for (const MovieKey &k : keys)
        *movie += movie_record(k.delay, k.key);
    return true;
}
