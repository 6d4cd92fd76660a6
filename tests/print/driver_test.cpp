// The printer device and the two drivers on their own: where characters and
// dots land in the band, what is dropped, and the exact bytes each driver
// sends for a row, a strip and a job.
#include <cstdio>
#include <cstdlib>

#include "print/driver.h"
#include "print_fixture.h"

using namespace printtest;

namespace {

class DriverTest : public ::testing::Test {
  protected:
    void TearDown() override {
        close();
        print_reset();
    }
    void close() {
        if (print_state.device) fclose(print_state.device);
        print_state.device = nullptr;
        free(buffer_);
        buffer_ = nullptr;
        length_ = taken_ = 0;
    }
    // Starts a job on a memory device; returns the start sequence sent.
    std::string start(int kind) {
        close();
        print_reset();
        print_state.printer_kind = static_cast<int16_t>(kind);
        print_state.device = open_memstream(&buffer_, &length_);
        prn_begin_job();
        prn_clear_band();
        return sent();
    }
    // What was sent since the last call.
    std::string sent() {
        fflush(print_state.device);
        std::string s(buffer_ + taken_, length_ - taken_);
        taken_ = length_;
        return s;
    }
    void put(int row, int col, const std::string &text) {
        prn_move_to(row, col);
        for (unsigned char c : text)
            prn_put_char(c);
    }
    const PrinterDriver *driver() const { return printer_driver(print_state.printer_kind); }

  private:
    char *buffer_ = nullptr;
    size_t length_ = 0, taken_ = 0;
};

} // namespace

TEST_F(DriverTest, JobFramingAndBandGeometry) {
    struct Case {
        int kind;
        std::string start, end_strip, end_job;
        int rows, columns, text_size, cell_h, cell_w;
    } cases[] = {
        {PRINTER_IBM_132, ibm_start(), ibm_end_strip(), ibm_end_job(), 4, 132, 528, 12, 6},
        {PRINTER_IBM_80, ibm_start(), ibm_end_strip(), ibm_end_job(), 7, 80, 560, 12, 6},
        {PRINTER_LASERJET, lj_start(), lj_end_strip(), lj_end_job(), 7, 80, 560, 13, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(start(c.kind), c.start);
        EXPECT_EQ(print_state.band_rows, c.rows);
        EXPECT_EQ(print_state.params.columns, c.columns);
        EXPECT_EQ(print_state.text_size, c.text_size);
        EXPECT_EQ(print_state.params.cell_height, c.cell_h);
        EXPECT_EQ(print_state.params.cell_width, c.cell_w);
        driver()->end_strip();
        EXPECT_EQ(sent(), c.end_strip);
        driver()->end_job();
        EXPECT_EQ(sent(), c.end_job);
    }
}

// Characters: gaps print as spaces; cells outside the band's rows or past its
// last column are dropped instead of landing in another row.
TEST_F(DriverTest, CharactersInTheTextArea) {
    start(PRINTER_IBM_80);
    put(0, 0, "A");
    put(0, 3, "B");
    put(1, 79, "xy"); // y falls one past the last column
    put(6, 80, "z");  // past the last column of the last row
    put(7, 0, "w");   // below the band
    put(-1, 0, "v");
    EXPECT_EQ(print_state.row_length[0], 4);
    EXPECT_EQ(print_state.row_length[1], 80);
    EXPECT_EQ(print_state.row_length[2], 0);
    EXPECT_EQ(print_state.row_length[6], 0);
    for (int row = 0; row < 3; row++)
        driver()->send_text(row, 0);
    EXPECT_EQ(sent(), "A  B\r\n\r\n" + std::string(79, ' ') + "x\r\n\r\n" + "\r\n\r\n");
}

// Dot columns reaching 300 send a count of 2Ch 01h; lines 8-11 go to the low
// needles of the second pass; data bytes such as 0Ah go out unchanged.
TEST_F(DriverTest, DotMatrixRowGraphics) {
    start(PRINTER_IBM_80);
    prn_plot(4, 0, 1);
    prn_plot(6, 0, 1);    // column 0: 0Ah in the first pass
    prn_plot(11, 299, 1); // line 11: the second pass's lowest needle but three
    prn_plot(20, 5, 1);   // row 1, line 8
    driver()->send_graphics(0);
    EXPECT_EQ(sent(), bytes({0x1B, 'K', 1, 0, 0x0A}) + "\r\n" + bytes({0x1B, 'K', 0x2C, 0x01}) +
                          std::string(299, '\0') + "\x01" + "\x8d");
    driver()->send_graphics(1);
    EXPECT_EQ(sent(), "\r\n" + bytes({0x1B, 'K', 6, 0}) + std::string(5, '\0') + "\x08" + "\x8d");
    driver()->send_graphics(2);
    EXPECT_EQ(sent(), "\r\n\x8d");
}

// Colour 0 clears a dot but still widens the band it falls in; dots left of
// the band, past a row's columns or past the graphics area are dropped.
TEST_F(DriverTest, DotPlacementAndDropping) {
    start(PRINTER_IBM_80);
    prn_plot(0, 3, 1);
    prn_plot(0, 3, 0);
    prn_plot(0, 7, 0);
    prn_plot(-1, 2, 1);
    prn_plot(0, -1, 1);
    prn_plot(12, 480, 1);   // one past row 1's last dot column
    prn_plot(12 * 8, 0, 1); // beyond the buffer's graphics area
    driver()->send_graphics(0);
    EXPECT_EQ(sent(), bytes({0x1B, 'K', 8, 0}) + std::string(8, '\0') + "\r\n\x8d");
    driver()->send_graphics(1);
    EXPECT_EQ(sent(), "\r\n\x8d");
    for (int i = 0; i < BAND_GRAPHICS_END; i++)
        if (print_state.band[i]) ADD_FAILURE() << "byte " << i << " set";

    start(PRINTER_LASERJET);
    prn_plot(0, 639, 1); // last dot of a raster line
    prn_plot(1, 640, 1); // past it
    EXPECT_EQ(print_state.width_table[0], 80);
    EXPECT_EQ(print_state.width_table[1], 0);
    EXPECT_EQ(print_state.band[print_state.text_size + 79], 0x01);
    EXPECT_EQ(print_state.band[print_state.text_size + 80], 0);
}

// A row's raster block starts 27 decipoints below the previous text line;
// blank raster lines are a relative move each.
TEST_F(DriverTest, PagePrinterRowGraphics) {
    start(PRINTER_LASERJET);
    driver()->send_graphics(0);
    EXPECT_EQ(sent(), ""); // no dots: nothing at all
    for (int r = 0; r < 5; r++)
        driver()->send_text(r, 0);
    sent();
    prn_plot(13 + 2, 9, 1); // row 1, raster line 2, second byte
    prn_plot(13 + 2, 10, 0);
    driver()->send_graphics(1);
    std::string expected = "\x1b&a3c4R\x1b&a+27V" + repeat(lj_blank_line(), 2) +
                           "\x1b*r1A\x1b*b2W" + bytes({0x00, 0x40}) + "\x1b*rB\x1b&a3C" +
                           repeat(lj_blank_line(), 10) + "\x1b&a-27V\x1b&a3C";
    EXPECT_EQ(sent(), expected);
}

// Sixty text lines fill a page: the row that fills it asks to be sent again,
// unless it is the strip's last; the next row's dots are placed from line 0.
TEST_F(DriverTest, PagePrinterPageCount) {
    start(PRINTER_LASERJET);
    put(0, 0, "q");
    for (int line = 0; line < 59; line++)
        EXPECT_EQ(driver()->send_text(1, 0), 0);
    sent();
    EXPECT_EQ(driver()->send_text(0, 0), 1);
    EXPECT_EQ(sent(), "q\r\n");
    EXPECT_EQ(print_state.page_line, 0);
    prn_plot(0, 0, 1);
    driver()->send_graphics(0);
    EXPECT_EQ(sent().substr(0, 8), "\x1b&a3c-1R");

    for (int line = 0; line < 59; line++)
        driver()->send_text(1, 0);
    sent();
    EXPECT_EQ(driver()->send_text(0, 1), 0);
    EXPECT_EQ(sent(), "q");
    EXPECT_EQ(print_state.page_line, 0);

    driver()->send_text(1, 0);
    driver()->end_strip();
    EXPECT_EQ(print_state.page_line, 0);
}

// The page printer's symbol set lacks the Greek letters and the identity sign:
// they become dots over a blank cell; the black square changes code.
TEST_F(DriverTest, PagePrinterCharactersDrawnAsDots) {
    start(PRINTER_LASERJET);
    put(1, 2, "\xe0\xe4\xfe\xf0x");
    driver()->send_text(1, 0);
    EXPECT_EQ(sent(), "   \xe4\xfc x\r\n");
    // Reads back the 7-dot cell (row, col) as glyph bytes, bit 7 leftmost.
    auto cell = [](int row, int col) {
        std::vector<int> lines;
        for (int dy = 0; dy < 13; dy++) {
            int bits = 0;
            for (int dx = 0; dx < 8; dx++) {
                int x = col * 7 + dx;
                uint8_t b = prn_row_dots(row)[dy * 80 + x / 8];
                if (b & (0x80 >> (x % 8))) bits |= 0x80 >> dx;
            }
            lines.push_back(bits);
        }
        return lines;
    };
    EXPECT_EQ(cell(1, 2),
              (std::vector<int>{0, 0, 0, 0, 0, 0x34, 0x48, 0x48, 0x48, 0x48, 0x34, 0, 0}));
    EXPECT_EQ(cell(1, 5), (std::vector<int>{0, 0, 0, 0, 0x7C, 0, 0x7C, 0, 0x7C, 0, 0, 0, 0}));
    EXPECT_EQ(cell(1, 3), std::vector<int>(13, 0));

    start(PRINTER_IBM_80); // the dot-matrix printer prints them itself
    put(0, 0, "\xe0\xfe");
    driver()->send_text(0, 0);
    EXPECT_EQ(sent(), "\xe0\xfe\r\n\r\n");
}
