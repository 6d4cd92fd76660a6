// Printer streams read back as the pages a printer would make of them. Two
// printers are understood: the dot-matrix IBM Graphics printer (80 or 132
// columns: text, 8-needle bit images, line spacing in 1/72 inch, carriage
// returns, line and form feeds) and the LaserJet (text in a fixed-pitch font,
// raster graphics, cursor moves by rows, columns and decipoints, automatic
// page ejects). Only the commands these printers' streams are made of are
// understood; anything else stops the reading with a message that names the
// byte offset, and the pages up to that point are kept.
//
// A page is kept as what the paper shows: the printer dots and the character
// cells, each at its place on the sheet in units of 1/3600 inch (a unit that
// holds both printers' dot pitches and the LaserJet's decipoints exactly).
// Characters are drawn later from the screen's 8 x 8 glyphs scaled to the
// printer's cell.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qprint {

constexpr int UNITS_PER_INCH = 3600;

enum class Kind { unknown, ibm80, ibm132, laserjet };
enum class Paper { letter, a4 };

// A character cell on the sheet and the glyph that fills it (a code of the
// screen's character set).
struct PrintedChar {
    int top, left, width, height;
    uint8_t glyph;
};

struct Page {
    int width, height;                     // the sheet
    int dot_width, dot_height;             // one printer dot
    std::vector<std::pair<int, int>> dots; // (top, left) of each dot, sorted, no repeats
    std::vector<PrintedChar> chars;        // in the order printed
};

struct Rendering {
    Kind kind = Kind::unknown;
    // The pages up to the last one with ink; the blank pages fed after it
    // are only counted.
    std::vector<Page> pages;
    size_t blank_pages_at_end = 0;
    // Reading stopped here; pages holds what was printed before.
    bool failed = false;
    size_t error_offset = 0;
    std::string error;
};

// The printer a stream was written for, from its first bytes and, for the
// dot-matrix printer, the width it uses; unknown when it is neither.
Kind detect_kind(const uint8_t *data, size_t size);

// The pages of a stream. With Kind::unknown the kind is detected; a stream of
// no known kind fails at offset 0.
Rendering render_stream(const uint8_t *data, size_t size, Kind kind, Paper paper);

// The most pages one stream may make, up to its last with ink; more is taken
// for a runaway stream.
constexpr int MAX_PAGES = 1000;

const char *kind_name(Kind kind);

} // namespace qprint
