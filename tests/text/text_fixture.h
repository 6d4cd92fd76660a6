// A clean program with an EGA screen, one window, the equation and text kinds
// installed, and keys fed through the real main loop, so that text regions see
// the same enter, leave and command traffic as in the program. Prompts read
// their answers from a scripted key queue.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "aids/key_source.h"
#include "app/main_loop.h"
#include "app/view.h"
#include "equation/tree.h"
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "tests/support/program_fixture.h"
#include "text/text_edit.h"
#include "ui/viewport.h"
#include "worksheet/draw_regions.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"

namespace txtest {

inline std::deque<int> &answers() {
    static std::deque<int> q;
    return q;
}
inline int answer_key() {
    if (answers().empty()) return 27; // a prompt nobody answers is cancelled
    int k = answers().front();
    answers().pop_front();
    return k;
}

// Lines of a body as strings: the mark as '^', a continued line with '-' after it.
inline std::vector<std::string> lines_of(const TextBody *b) {
    std::vector<std::string> out;
    for (const TextLine *l = b->first_line; l; l = l->next) {
        std::string s = l->text;
        for (char &c : s)
            if (c == PARAGRAPH_MARK) c = '^';
        if (l->continued) s += '-';
        out.push_back(s);
    }
    return out;
}

class TextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        text_reset(); // before the memory budget starts afresh
        qtest::start_program(qtest::WITH_EQUATIONS | qtest::WITH_TEXT);
        answers().clear();
        key_source_machine.source_key = answer_key;
        main_state.refresh_pending = 0;
        baseline = memory_in_use();
    }
    void TearDown() override {
        regions_reset();
        text_reset();
        reset_kinds();
        key_source_reset();
    }
    uint32_t baseline = 0;

    // One main-loop cycle on a command key.
    void key(int k) {
        push_command_key(k);
        main_loop_cycle();
    }
    void type(const std::string &s) {
        for (unsigned char c : s)
            key(c == '\n' ? 13 : c == '^' ? PARAGRAPH_MARK : c);
    }
    // Walks the cursor to a page cell with the arrow keys.
    void go(int row, int col) {
        while (cursor_row() < row)
            key(-2);
        while (cursor_row() > row)
            key(-1);
        while (cursor_col() < col)
            key(-4);
        while (cursor_col() > col)
            key(-3);
    }
    // A command line: the word, then the answers of any prompt it asks.
    void command(const std::string &word, const std::string &reply = "") {
        for (unsigned char c : word)
            answers().push_back(c);
        answers().push_back('\r');
        if (!reply.empty() || word.rfind("wi", 0) == 0) {
            for (unsigned char c : reply)
                answers().push_back(c);
            answers().push_back('\r');
        }
        key(-65);
    }
    // A text region at (top, left) holding the given lines with border
    // column width + 1; '^' stands for the mark, a trailing '-' for a line
    // broken inside a word. The cursor is left outside it at (0, 0).
    TextBody *region(int top, int left, const std::vector<std::string> &lines, int width) {
        TextBody *b = text_new_body();
        b->border_col = static_cast<int16_t>(width + 1);
        TextLine *l = b->first_line;
        for (size_t i = 0; i < lines.size(); i++) {
            if (i > 0) l = text_insert_line(b, l, b->border_col + 2);
            std::string s = lines[i];
            bool cont = !s.empty() && s.back() == '-';
            if (cont) s.pop_back();
            for (char &c : s)
                if (c == '^') c = PARAGRAPH_MARK;
            text_set_line(b, l, s.data(), static_cast<int>(s.size()));
            l->continued = cont;
        }
        Box box{int16_t(top), int16_t(left), int16_t(top + b->last_row),
                int16_t(left + b->border_col)};
        create_region(view_document(0), &box, KIND_TXT, b);
        draw_regions_in(0, nullptr, DRAW_ALL);
        return b;
    }
    TextBody *first_body() const {
        Region *r = view_document(0).first;
        return r ? static_cast<TextBody *>(r->body) : nullptr;
    }
    std::vector<std::string> lines() const { return lines_of(first_body()); }
    Box first_box() const { return view_document(0).first_box; }
    // A screen row of the window (page row + 1 while the view is at the origin).
    std::string screen(int page_row) const {
        std::string s;
        for (int c = 0; c < 80; c++) {
            int ch = screen_cell(page_row + 1, c);
            s += static_cast<char>(ch == PARAGRAPH_MARK ? '^' : ch ? ch : ' ');
        }
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }
    // Whether the screen cell of a page cell is drawn in inverse video: more
    // than half of its pixels lit, which no letter of the font does.
    bool inverse(int page_row, int page_col) const {
        int lit = 0;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                lit += screen_pixel((page_row + 1) * 8 + y, page_col * 8 + x) != 0;
        return lit > 32;
    }
};

} // namespace txtest
