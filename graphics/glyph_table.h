// The program's own 8 x 8 glyphs for codes 128..255, which the video BIOS
// lacks in graphics mode; gr_init points the character-generator vector here.
// Glyph c starts at byte (c - 128) * 8; byte r is scan line r, bit 7 leftmost.
#pragma once
#include <cstdint>

extern const uint8_t glyph_table[1024];
