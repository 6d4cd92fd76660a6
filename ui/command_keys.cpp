// Command keys: each raw key from the key source becomes, through one
// table, the key the program acts on. Keys pushed back (the command line's
// chosen command, scripted input in tests) come first, last in first out. The
// main loop and the prompts' line editor read keys here alike, so a movie
// drives a prompt exactly as it drives the worksheet.
#include "ui/command_keys.h"

#include <cstring>

#include "aids/key_source.h"
#include "ui/message_line.h"

CommandKeys command_keys;

void command_keys_reset() {
    memset(&command_keys, 0, sizeof command_keys);
}

void push_command_key(int key) {
    if (command_keys.pending_count >= 11) return;
    command_keys.pending[command_keys.pending_count++] = key;
}

int translate_key(int raw) {
    // F1..F10.
    static const int fkeys[10] = {-53, -5, -62, -63, -68, -56, -50, -51, -77, -83};
    if (raw <= -59 && raw >= -68) return fkeys[-59 - raw];
    // Shift-F1..F10, Ctrl-F1..F10, Alt-F1..F10 not named below are unassigned.
    switch (raw) {
    case 2: return -60;
    case 8: return -61;
    case -83: return -61;
    case 9: return -78;
    case -15: return -79;
    case 18: return -64;
    case 24: return -80;
    case 27: return -65;
    case 127: return -71;
    case -71: return -72;
    case -72: return -1;
    case -73: return -45;
    case -75: return -3;
    case -77: return -4;
    case -79: return -73;
    case -80: return -2;
    case -81: return -46;
    case -82: return -66;
    case -96: return -81;
    case -97: return -82;
    case -100: return -54;
    case -103: return -84;
    case -115: return -47;
    case -116: return -48;
    case -117: return -75;
    case -119: return -74;
    case -30: return 224;
    case -48: return 225;
    case -34: return 226;
    case -25: return 227;
    case -31: return 229;
    case -22: return 230;
    case -20: return 231;
    case -35: return 232;
    case -16: return 233;
    case -24: return 234;
    case -32: return 235;
    case -23: return 236;
    case -33: return 237;
    case -18: return 238;
    case -49: return 252;
    default: break;
    }
    if ((raw <= -84 && raw >= -95) || raw == -98 || raw == -99 || raw == -101 || raw == -102 ||
        (raw <= -104 && raw >= -113) || raw == -118 || raw == -132)
        return -49;
    return raw;
}

int get_command_key() {
    if (command_keys.pending_count > 0) return command_keys.pending[--command_keys.pending_count];
    int raw = get_raw_key();
    clear_message(-1);
    return translate_key(raw);
}
