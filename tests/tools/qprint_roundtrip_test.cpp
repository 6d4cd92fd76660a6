// Round trips through the printer: a worksheet is printed in-process on each
// printer, every text row of every band is captured as the driver is about to
// send it, and the stream the printer received is rendered back into pages.
// The expected pages are laid out here from the captured bands alone, with
// the printers' paper geometry written out below: every dot of the bands at
// its place and nothing else, every character in the cell it was sent to.
// The PNG pages are then read back and checked pixel by pixel against the
// same expectation.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/view.h"
#include "eval/calc_control.h"
#include "graphics/glyph_table.h"
#include "platform/rom_font.h"
#include "plot/plot.h"
#include "print/print.h"
#include "tests/support/program_fixture.h"
#include "tools/qprint_draw.h"
#include "tools/qprint_stream.h"
#include "worksheet/document.h"
#include "worksheet/region.h"

namespace {

using qprint::Page;

// A worksheet of every kind of drawing: text with letters the page printer
// draws in dots, a fraction, a radical, a sum sign, a framed plot, and a
// definition at column 90, past the paper of the 80-column printers.
const char WIDE_SHEET[] =
    ".TXT 0 0 1 34 \n1,34\nPrinted by Quadrel: \xe0\xe1\xe3\xf0 and \xfe, ok\n"
    ".EQN 2 0 1 6 \nx:3\x11\n"
    ".EQN 0 20 1 10 \nj:1;4\x11\n"
    ".EQN 0 70 1 6 \nw:1\x11\n"
    ".EQN 2 -90 3 11 \n(x+1)/2=\x11\n"
    ".EQN 0 20 3 14 \n\\x^2+7=\x11\n"
    ".EQN 0 20 4 14 \nj$j^2=\x11\n"
    ".EQN 6 -40 1 16 \nt:0,0.2;6.3\x11\n"
    ".EQN 2 0 6 22 \n1&-1&sin(t){0,0,5,15,l}@6.3&0&t\x11\n";

// A worksheet longer than a page: its plot's frame crosses the page
// printer's last line, and the dot-matrix printer's strip runs onto the next
// sheet of its fanfold paper.
const char LONG_SHEET[] = ".TXT 0 0 1 12 \n1,12\nLong sheet\n"
                          ".EQN 40 0 3 11 \n(1+2)/3=\x11\n"
                          ".EQN 15 0 1 16 \nt:0,0.2;6.3\x11\n"
                          ".EQN 2 0 6 22 \n1&-1&cos(t){0,0,5,15,l}@6.3&0&t\x11\n"
                          ".TXT 8 0 1 5 \n1,5\nend\n";

// What the printer device held for one text row as it was sent.
struct SentRow {
    int strip_left;   // the worksheet column the strip starts at
    int page_line;    // the page printer's line counter
    std::string text; // the row's codes up to its length
    std::vector<uint8_t> dots;
    std::vector<int> widths; // the row's width-table entries
};
std::vector<SentRow> sent;
int width_slots_per_row = 0;

void observe_row(int row) {
    const PrintState &ps = print_state;
    SentRow s;
    s.strip_left = ps.print_rect.left;
    s.page_line = ps.page_line;
    const uint8_t *text = ps.band + row * ps.params.columns;
    s.text.assign(text, text + ps.row_length[row]);
    const uint8_t *dots = ps.band + ps.text_size + row * ps.params.graphics_bytes;
    s.dots.assign(dots, dots + ps.params.graphics_bytes);
    s.widths.assign(ps.width_table + row * width_slots_per_row,
                    ps.width_table + (row + 1) * width_slots_per_row);
    sent.push_back(s);
}

// The paper, in 1/3600 inch.
constexpr int UNIT = qprint::UNITS_PER_INCH;
constexpr int SHEET_HEIGHT = 11 * UNIT; // Letter, and the dot-matrix fanfold

// The dot-matrix printer: each strip starts at the top of form of a fresh
// sheet, 1/3 inch down; rows are 1/6 inch apart (two line feeds of 4/72 and
// the one between the passes); column 0 is 1/4 inch from the left edge; a
// dot is 1/60 inch across and 1/72 down; a character cell is 6 x 12 dots.
constexpr int IBM_TOP = UNIT / 3, IBM_LEFT = UNIT / 4, IBM_ROW = UNIT / 6;
constexpr int IBM_DOT_W = UNIT / 60, IBM_DOT_H = UNIT / 72;

// The page printer: lines 1/6 inch apart below a half-inch top margin, the
// first baseline 3/4 of a line down; the logical page 1/4 inch from the left
// edge and the left margin three columns of 7/75 inch in; a row's raster
// block starts 27 decipoints below the line before it, each line sent moves
// 1/75 inch down and each blank one 9 decipoints; a character's cell is
// 13 dots high with its top 93 decipoints above the baseline.
constexpr int DP = UNIT / 720;
constexpr int LJ_DOT = UNIT / 75, LJ_COLUMN = 7 * LJ_DOT;
constexpr int LJ_LEFT = UNIT / 4 + 3 * LJ_COLUMN;
constexpr int LJ_LINE = UNIT / 6;
constexpr int lj_baseline(int line) {
    return UNIT / 2 + 3 * LJ_LINE / 4 + line * LJ_LINE;
}

struct ExpectedPage {
    std::vector<std::pair<int, int>> dots;
    std::vector<std::tuple<int, int, int>> chars; // top, left, glyph
};

void add_ibm_row(ExpectedPage &p, const SentRow &r, int top) {
    for (size_t x = 0; 2 * x + 1 < r.dots.size(); x++)
        for (int line = 0; line < 12; line++)
            if (r.dots[2 * x + line / 8] & (0x80 >> (line % 8)))
                p.dots.push_back(
                    {top + line * IBM_DOT_H, IBM_LEFT + static_cast<int>(x) * IBM_DOT_W});
    for (size_t c = 0; c < r.text.size(); c++) {
        uint8_t code = static_cast<uint8_t>(r.text[c]);
        if (code && code != ' ')
            p.chars.push_back({top, IBM_LEFT + static_cast<int>(c) * 6 * IBM_DOT_W, code});
    }
}

std::vector<ExpectedPage> expected_ibm() {
    std::vector<ExpectedPage> pages;
    long head = IBM_TOP; // from the top of the first sheet
    for (size_t i = 0; i < sent.size(); i++) {
        if (i > 0 && sent[i].strip_left != sent[i - 1].strip_left)
            head = (head / SHEET_HEIGHT + 1) * SHEET_HEIGHT + IBM_TOP; // the form feed
        size_t sheet = static_cast<size_t>(head / SHEET_HEIGHT);
        if (pages.size() <= sheet) pages.resize(sheet + 1);
        add_ibm_row(pages[sheet], sent[i], static_cast<int>(head % SHEET_HEIGHT));
        head += IBM_ROW;
    }
    return pages;
}

// The glyph the page printer prints for a code of its own set: this stream
// sends codes below 128 and the black square, 252.
int lj_glyph(uint8_t code) {
    EXPECT_TRUE(code < 128 || code == 252) << "code " << int(code);
    return code == 252 ? 254 : code;
}

std::vector<ExpectedPage> expected_laserjet() {
    std::vector<ExpectedPage> pages;
    int text_y = 0;
    for (const SentRow &r : sent) {
        if (r.page_line == 0) { // a new page: after a form feed or a full page
            pages.emplace_back();
            text_y = lj_baseline(0) - LJ_LINE;
        }
        ExpectedPage &p = pages.back();
        bool any = std::any_of(r.widths.begin(), r.widths.end(), [](int w) { return w > 0; });
        if (any) {
            int y = lj_baseline(r.page_line - 1) + 27 * DP;
            for (int k = 0; k < 13; k++) {
                if (r.widths[k] == 0) {
                    y += 9 * DP;
                    continue;
                }
                for (int b = 0; b < 80; b++)
                    for (int bit = 0; bit < 8; bit++)
                        if (r.dots[k * 80 + b] & (0x80 >> bit))
                            p.dots.push_back({y, LJ_LEFT + (8 * b + bit) * LJ_DOT});
                y += LJ_DOT;
            }
            text_y = y - 27 * DP;
        } else {
            text_y += LJ_LINE;
        }
        for (size_t c = 0; c < r.text.size(); c++) {
            uint8_t code = static_cast<uint8_t>(r.text[c]);
            if (code && code != ' ')
                p.chars.push_back(
                    {text_y - 93 * DP, LJ_LEFT + static_cast<int>(c) * LJ_COLUMN, lj_glyph(code)});
        }
    }
    // A sheet with nothing on it does not come out of a page printer.
    pages.erase(
        std::remove_if(pages.begin(), pages.end(),
                       [](const ExpectedPage &p) { return p.dots.empty() && p.chars.empty(); }),
        pages.end());
    return pages;
}

uint8_t glyph_row(int code, int r) {
    return code < 128 ? rom_font_8x8[code][r] : glyph_table[(code - 128) * 8 + r];
}

// Reads a PNG page back and checks it against the expected page: pixels
// wholly inside a dot or a glyph's pixel are black, pixels that touch
// neither are white.
void check_png(const std::string &file, int sheet_width, const ExpectedPage &page, int dot_w,
               int dot_h, int cell_w, int cell_h) {
    cairo_surface_t *s = cairo_image_surface_create_from_png(file.c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS) << file;
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    const unsigned char *data = cairo_image_surface_get_data(s);
    const int px = UNIT / qprint::PNG_DPI; // units a pixel
    EXPECT_EQ(w, (sheet_width + px - 1) / px);
    EXPECT_EQ(h, SHEET_HEIGHT / px);
    std::vector<uint8_t> state(static_cast<size_t>(w) * h, 0); // 1 touched, 2 covered
    auto mark = [&](int top, int left, int bottom, int right) {
        for (int y = std::max(0, top / px); y <= (bottom - 1) / px && y < h; y++)
            for (int x = std::max(0, left / px); x <= (right - 1) / px && x < w; x++) {
                uint8_t &st = state[static_cast<size_t>(y) * w + x];
                st |= 1;
                if (y * px >= top && (y + 1) * px <= bottom && x * px >= left &&
                    (x + 1) * px <= right)
                    st |= 2;
            }
    };
    for (auto [top, left] : page.dots)
        mark(top, left, top + dot_h, left + dot_w);
    for (auto [top, left, code] : page.chars)
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 8; c++)
                if (glyph_row(code, r) & (0x80 >> c))
                    mark(top + r * cell_h / 8, left + c * cell_w / 8, top + (r + 1) * cell_h / 8,
                         left + (c + 1) * cell_w / 8);
    int covered = 0, not_black = 0, not_white = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t pixel =
                *reinterpret_cast<const uint32_t *>(data + y * stride + 4 * x) & 0xFFFFFF;
            uint8_t st = state[static_cast<size_t>(y) * w + x];
            if (st & 2) {
                covered++;
                not_black += pixel != 0;
            } else if (!(st & 1)) {
                not_white += pixel != 0xFFFFFF;
            }
        }
    cairo_surface_destroy(s);
    EXPECT_GT(covered, 0) << file;
    EXPECT_EQ(not_black, 0) << file << ": pixels inside dots or glyphs that are not black";
    EXPECT_EQ(not_white, 0) << file << ": ink where nothing was printed";
}

// The first differences between two sorted lists, for a failure message.
template <class T> std::string differences(std::vector<T> want, std::vector<T> got) {
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    std::vector<T> missing, extra;
    std::set_difference(want.begin(), want.end(), got.begin(), got.end(),
                        std::back_inserter(missing));
    std::set_difference(got.begin(), got.end(), want.begin(), want.end(),
                        std::back_inserter(extra));
    std::string s =
        std::to_string(missing.size()) + " missing, " + std::to_string(extra.size()) + " extra";
    if (!missing.empty()) s += "; first missing: " + testing::PrintToString(missing[0]);
    if (!extra.empty()) s += "; first extra: " + testing::PrintToString(extra[0]);
    return s;
}

struct Case {
    const char *name;
    const char *sheet;
    const char *answers; // the printer question, then the device
    qprint::Kind kind;
    size_t pages;
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

class PrintRoundTrip : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        qtest::start_program(qtest::WITH_EQUATIONS | qtest::WITH_TEXT, plot_install);
        print_reset();
        char templ[] = "/tmp/qprint_rtXXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        setenv("QUADREL_PRINTER", (dir_ + "/out.prn").c_str(), 1);
        sent.clear();
        prn_row_observer = observe_row;
    }
    void TearDown() override {
        prn_row_observer = nullptr;
        clear_document(view_document(0));
        print_reset();
        unsetenv("QUADREL_PRINTER");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string dir_;
};

TEST_P(PrintRoundTrip, PagesHoldExactlyWhatTheBandsHeld) {
    const Case &c = GetParam();
    const std::string sheet = c.sheet;
    ASSERT_EQ(qtest::read_worksheet(view_document(0), sheet.data(), sheet.size()), 0);
    recalculate_all();
    redraw_screen();
    width_slots_per_row = c.kind == qprint::Kind::laserjet ? 13 : 2;
    qtest::use_scripted_keys();
    for (const char *k = c.answers; *k; k++)
        qtest::scripted.keys.push_back(static_cast<unsigned char>(*k));
    print_command();
    ASSERT_FALSE(sent.empty());

    std::string stream;
    {
        FILE *f = fopen((dir_ + "/out.prn").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        int ch;
        while ((ch = fgetc(f)) != EOF)
            stream += static_cast<char>(ch);
        fclose(f);
    }
    qprint::Rendering r =
        qprint::render_stream(reinterpret_cast<const uint8_t *>(stream.data()), stream.size(),
                              qprint::Kind::unknown, qprint::Paper::letter);
    ASSERT_FALSE(r.failed) << "byte " << r.error_offset << ": " << r.error;
    EXPECT_EQ(r.kind, c.kind);

    bool laserjet = c.kind == qprint::Kind::laserjet;
    std::vector<ExpectedPage> want = laserjet ? expected_laserjet() : expected_ibm();
    ASSERT_EQ(want.size(), c.pages);
    ASSERT_EQ(r.pages.size(), want.size());
    size_t dots = 0;
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        ExpectedPage &w = want[i];
        std::sort(w.dots.begin(), w.dots.end());
        w.dots.erase(std::unique(w.dots.begin(), w.dots.end()), w.dots.end());
        const Page &got = r.pages[i];
        EXPECT_TRUE(got.dots == w.dots) << differences(w.dots, got.dots);
        dots += w.dots.size();
        std::vector<std::tuple<int, int, int>> chars;
        int cell_w = laserjet ? LJ_COLUMN : 6 * IBM_DOT_W;
        int cell_h = laserjet ? 13 * LJ_DOT : 12 * IBM_DOT_H;
        for (const qprint::PrintedChar &pc : got.chars) {
            chars.push_back({pc.top, pc.left, pc.glyph});
            EXPECT_EQ(pc.width, cell_w);
            EXPECT_EQ(pc.height, cell_h);
        }
        EXPECT_TRUE(chars == w.chars) << differences(w.chars, chars);
    }
    // The worksheet really drew: a page's worth of dots and its text.
    EXPECT_GT(dots, 300u);
    std::string first_row = sent[0].text;
    EXPECT_NE(first_row.find(c.sheet == WIDE_SHEET ? "Printed by Quadrel:" : "Long sheet"),
              std::string::npos)
        << first_row;

    // The PNG pages show the same, pixel for pixel, on white paper.
    // Letter, or 14 7/8 inch fanfold for the wide carriage.
    int sheet_width = c.kind == qprint::Kind::ibm132 ? 119 * UNIT / 8 : 17 * UNIT / 2;
    std::string error;
    ASSERT_EQ(qprint::write_pngs(r.pages, dir_ + "/page.png", qprint::PNG_DPI, &error), 0) << error;
    std::vector<std::string> names = qprint::png_names(dir_ + "/page.png", r.pages.size());
    for (size_t i = 0; i < names.size(); i++) {
        SCOPED_TRACE(names[i]);
        if (laserjet)
            check_png(names[i], sheet_width, want[i], LJ_DOT, LJ_DOT, LJ_COLUMN, 13 * LJ_DOT);
        else
            check_png(names[i], sheet_width, want[i], IBM_DOT_W, IBM_DOT_H, 6 * IBM_DOT_W,
                      12 * IBM_DOT_H);
    }
}

// Wide sheet: two strips on the 80-column printers, one on the wide carriage.
// Long sheet: the dot-matrix strip runs onto a second fanfold sheet (with a
// blank one for the second strip's tail), the page printer breaks at line
// 60, printing that line at the foot of one page and the head of the next.
const Case cases[] = {
    {"Ibm80Wide", WIDE_SHEET, "n\ry\r\r", qprint::Kind::ibm80, 2},
    {"Ibm132Wide", WIDE_SHEET, "y\r\r", qprint::Kind::ibm132, 1},
    {"LaserJetWide", WIDE_SHEET, "n\rn\ry\r\r", qprint::Kind::laserjet, 2},
    {"Ibm80Long", LONG_SHEET, "n\ry\r\r", qprint::Kind::ibm80, 2},
    {"LaserJetLong", LONG_SHEET, "n\rn\ry\r\r", qprint::Kind::laserjet, 2},
};

INSTANTIATE_TEST_SUITE_P(Sheets, PrintRoundTrip, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return info.param.name;
                         });

} // namespace
