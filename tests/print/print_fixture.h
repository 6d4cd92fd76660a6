// Shared set-up for the printing tests: byte-string helpers for the expected
// printer streams, and a clean program with an EGA screen, one window and a
// test region kind whose body is a line of text (and optionally its frame
// pixels), so that whole print jobs can be run in-process with scripted
// answers to the prompts and a scripted keyboard for Ctrl-A.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "aids/key_source.h"
#include "app/main_loop.h"
#include "app/view.h"
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "platform/platform_state.h"
#include "print/print.h"
#include "ui/viewport.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"

namespace printtest {

inline std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s += static_cast<char>(b);
    return s;
}
inline std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

// Dot-matrix sequences.
inline std::string ibm_spacing(int n) {
    return bytes({0x1B, 'A', n, 0x1B, '2'});
}
inline std::string ibm_start() {
    return ibm_spacing(4);
}
inline std::string ibm_end_strip() {
    return ibm_spacing(12) + "\x0c" + ibm_spacing(4);
}
inline std::string ibm_end_job() {
    return ibm_spacing(12);
}
// A text row without dots: a line end, the carriage return of the second
// pass, the characters and two line ends.
inline std::string ibm_plain_row(const std::string &text) {
    return "\r\n\x8d" + text + "\r\n\r\n";
}

// Page-printer sequences.
inline std::string lj_start() {
    return "\x1b&l0O\x1b(8U\x1b(s0p10h12v0s0b3T\x1b*t75R\x1b&k11.2H\x1b&a3L";
}
inline std::string lj_blank_line() {
    return "\x1b&a+9V\x1b&a3C";
}
inline std::string lj_end_strip() {
    return "\x0c";
}
inline std::string lj_end_job() {
    return "\x1b"
           "E";
}

// The test kind's body: one line of text at the region's top-left.
struct TextBody {
    const char *text;
};

// Reads a whole file ("" when missing).
std::string read_file(const std::string &path);

class PrintJobTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A region of the test kind at (row, col) of the window's document, one
    // row high and as wide as the text unless cols is given.
    void add_region(int row, int col, const char *text, int rows = 1, int cols = 0);
    // Keys the prompts will read, in a key-script subset: plain characters,
    // "\r" for Enter, "\x1b" for Esc, "\b" for Backspace.
    void answer(const std::string &keys);
    // Ctrl-A (or another key) waits on the keyboard once every answer has
    // been read.
    void keyboard_after_answers(int key) { keyboard_key_ = key; }
    // Runs the print command; the output of the printer device.
    std::string print();
    // The status line's prompt area (from column 20) as it stood when each
    // key was read.
    const std::vector<std::string> &prompts() const { return prompts_; }
    std::string status_text() const; // the status line from column 20 now
    std::string message() const;     // the message shown there now
    std::string screen_row(int row) const;
    std::string printer_file() const { return dir_ + "/printer"; }
    const std::string &dir() const { return dir_; }

  private:
    static int next_key();
    static PrintJobTest *current_;
    std::deque<int> keys_;
    int keyboard_key_ = 0;
    std::vector<std::string> prompts_;
    std::vector<TextBody *> bodies_;
    std::string dir_;
};

} // namespace printtest
