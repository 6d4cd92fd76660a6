// The equation commands and the number-format dialogs. The settings are
// written into a line, edited by the user on the message line and read back
// with the same format; an answer that does not read back completely, or has
// no valid radix letter, is refused with a click by asking again with the
// previous values, so the stored settings are always readable.
#include "equation/commands.h"

#include <cstdio>
#include <cstring>

#include "aids/key_source.h"
#include "eval/calc_control.h"
#include "eval/numbers.h"
#include "expr/tree.h"
#include "ui/command_word.h"
#include "ui/message_line.h"
#include "ui/window.h"

static const char *const COMMAND_WORDS[] = {"format:", "automatic", "process", "manual"};
enum { CMD_FORMAT, CMD_AUTOMATIC, CMD_PROCESS, CMD_MANUAL, CMD_COUNT };

static const char GLOBAL_FORMAT[] = " rx=%c cx=%d im=%c exp=%d z=%d pre=%d";
static const char LOCAL_FORMAT[] = " rx=%c cx=%d exp=%d pre=%d";
constexpr int ANSWER_SIZE = 81;

bool is_radix_letter(char c) {
    return c != 0 && strchr("DHOdho", c) != nullptr;
}

// The entry whose word begins with the text's first word; -1 for none or for
// a word that fits more than one entry (an empty word fits them all).
static int select_command(const char *text) {
    WordMatches m = match_command_word(
        text, command_word_length(text), [](int i) { return COMMAND_WORDS[i]; }, CMD_COUNT);
    return m.count == 1 ? m.first : -1;
}

void eqn_command(const char *text) {
    if (text == nullptr || text[0] == 0) return;
    switch (select_command(text)) {
    case CMD_FORMAT: format_dialog(); break;
    case CMD_AUTOMATIC:
        recalculate_all();
        set_manual(0);
        break;
    case CMD_PROCESS: recalculate_all(); break;
    case CMD_MANUAL: set_manual(1); break;
    default: break;
    }
}

void format_dialog() {
    DisplaySettings &s = display_settings;
    // Settings never set (rx 0) are offered as decimal, so the offered line
    // always reads back.
    if (!is_radix_letter(s.rx)) s.rx = 'd';
    for (;;) {
        char line[ANSWER_SIZE];
        snprintf(line, sizeof line, GLOBAL_FORMAT, s.rx, s.cx, s.im[0], s.exp, s.z, s.pre);
        ask_line(-1, "format:", line);
        char rx = 0, im = 0;
        int cx, exp, z, pre;
        if (sscanf(line, GLOBAL_FORMAT, &rx, &cx, &im, &exp, &z, &pre) != 6 ||
            !is_radix_letter(rx)) {
            speaker_click();
            continue;
        }
        s.rx = rx;
        s.cx = cx;
        s.im[0] = (im == 'j') ? 'j' : 'i';
        s.im[1] = 0;
        s.exp = exp;
        s.z = z;
        s.pre = pre;
        break;
    }
    redraw_view(-1, 1);
}

uint16_t pack_local_format(char rx, int cx, int exp, int pre) {
    uint16_t word = static_cast<uint16_t>((pre & 15) | (exp << 4) | (cx << 8));
    switch (rx) {
    case 'D':
    case 'd': return word | 0x1000;
    case 'H':
    case 'h': return word | 0x3000;
    case 'O':
    case 'o': return word | 0x2000;
    default: return 0;
    }
}

void unpack_local_format(uint16_t word, char *rx, int *cx, int *exp, int *pre) {
    if (word == 0) {
        *rx = is_radix_letter(display_settings.rx) ? display_settings.rx : 'd';
        *cx = display_settings.cx;
        *exp = display_settings.exp;
        *pre = display_settings.pre;
        return;
    }
    // A cx above 15 may have left a code outside 1..3: offer decimal then.
    static const char RADIX_OF_CODE[4] = {'d', 'd', 'o', 'h'};
    int code = (word >> 12) & 15;
    *rx = code <= 3 ? RADIX_OF_CODE[code] : 'd';
    *cx = (word >> 8) & 15;
    *exp = (word >> 4) & 15;
    *pre = word & 15;
}

void local_format(ExprNode *result) {
    if (result == nullptr) return;
    char rx;
    int cx, exp, pre;
    unpack_local_format(result->param2, &rx, &cx, &exp, &pre);
    for (;;) {
        char line[ANSWER_SIZE];
        snprintf(line, sizeof line, LOCAL_FORMAT, rx, cx, exp, pre);
        ask_line(-1, "local format:", line);
        char nrx = 0;
        int ncx, nexp, npre;
        if (sscanf(line, LOCAL_FORMAT, &nrx, &ncx, &nexp, &npre) != 4 || !is_radix_letter(nrx)) {
            speaker_click();
            continue;
        }
        result->param2 = pack_local_format(nrx, ncx, nexp, npre);
        break;
    }
    show_message(-1, "locally formatted");
}

void default_format(ExprNode *result) {
    if (result == nullptr) return;
    result->param2 = 0;
    show_message(-1, "using default format");
}
