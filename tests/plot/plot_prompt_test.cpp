// The plot settings line: what it accepts and refuses, and the prompt driven
// by scripted keys on a worksheet with one plot (or one plain equation).
#include "tests/eval/sheet_builder.h"

#include <deque>

#include "aids/key_source.h"
#include "equation/storage.h"
#include "equation/tree.h"
#include "plot/plot.h"

namespace {

using namespace sheet;

// Every pair the settings words can hold comes back as it went in (rows
// -128..127 signed, columns 0..255), and every word unpacks to a pair that
// packs to the same word, so nothing read from a file changes on the way.
TEST(PlotSettingsWords, PackAndUnpackRoundTripOverTheirRanges) {
    for (int rows = -128; rows <= 127; rows++)
        for (int cols = 0; cols <= 255; cols++) {
            PlotRowsCols back = plot_unpack(plot_pack(rows, cols));
            ASSERT_EQ(back.rows, rows) << rows << "," << cols;
            ASSERT_EQ(back.cols, cols) << rows << "," << cols;
        }
    for (int word = 0; word <= 0xFFFF; word++) {
        PlotRowsCols p = plot_unpack(uint16_t(word));
        ASSERT_EQ(plot_pack(p.rows, p.cols), word) << word;
    }
    // The byte order the stored form and older worksheets rely on.
    EXPECT_EQ(plot_pack(4, 2), 4 * 256 + 2);
    EXPECT_EQ(plot_pack(-1, 2), 0xFF02);
    EXPECT_EQ(plot_pack(127, 255), 0x7FFF);
}

TEST(PlotSettingsLine, AcceptsWellFormedLinesInRange) {
    struct Case {
        const char *line;
        int refused;
        PlotSettings expect;
    } cases[] = {
        {"Grid = 1,1 Size = 5,15 Type = l", 0, {1, 1, 5, 15, "l"}},
        {"Grid = 4,2 Size = 0,0 Type = dx", 0, {4, 2, 0, 0, "dx"}},
        {"Grid=4,2 Size=10,20 Type=+s", 0, {4, 2, 10, 20, "+s"}}, // spaces may go
        {"Grid = 127,255 Size = 127,127 Type = e", 0, {127, 255, 127, 127, "e"}},
        {"Grid = 1,1 Size = 5,15 Type = lllllllllllllllllll",
         0,
         {1, 1, 5, 15, "lllllllllllllllllll"}},
        {"Grid = 1,1 Size = 200,15 Type = l", 1, {}}, // rows above 127
        {"Grid = 1,1 Size = 5,128 Type = l", 1, {}},  // columns above 127
        {"Grid = 1,1 Size = -1,15 Type = l", 1, {}},  // negative size
        {"Grid = 1,1 Size = 5,15 Type = lq", 1, {}},  // q is no type letter
        {"Grid = 1,1 Size = 5,15 Type = L", 1, {}},   // nor is a capital
        {"Grid = 1,1 Size = 5,15", 1, {}},            // fields missing
        {"", 1, {}},
        {"Grid = 128,1 Size = 5,15 Type = l", 1, {}}, // does not fit its byte
        {"Grid = 1,256 Size = 5,15 Type = l", 1, {}},
        // The high byte is signed, as the stored form keeps it; the low one is not.
        {"Grid = -1,2 Size = 5,15 Type = l", 0, {-1, 2, 5, 15, "l"}},
        {"Grid = -128,0 Size = 5,15 Type = l", 0, {-128, 0, 5, 15, "l"}},
        {"Grid = -129,1 Size = 5,15 Type = l", 1, {}},
        {"Grid = 1,-1 Size = 5,15 Type = l", 1, {}},
        {"Grid = 1,1 Size = 5,15 Type = llllllllllllllllllll", 1, {}}, // 20 letters
    };
    for (const Case &c : cases) {
        PlotSettings s{9, 9, 9, 9, "untouched"};
        EXPECT_EQ(plot_parse_settings(c.line, &s), c.refused) << c.line;
        if (c.refused) {
            EXPECT_STREQ(s.type, "untouched") << c.line;
            continue;
        }
        EXPECT_EQ(s.grid_rows, c.expect.grid_rows) << c.line;
        EXPECT_EQ(s.grid_cols, c.expect.grid_cols) << c.line;
        EXPECT_EQ(s.rows, c.expect.rows) << c.line;
        EXPECT_EQ(s.cols, c.expect.cols) << c.line;
        EXPECT_STREQ(s.type, c.expect.type) << c.line;
    }
}

// Raw keys handed out one by one; Escape once they run out, so a prompt that
// asks more often than expected ends instead of waiting for a movie.
std::deque<int> script;
int scripted_key() {
    if (script.empty()) return 27;
    int k = script.front();
    script.pop_front();
    return k;
}
// Clears the offered line and types a new one.
void answer(const std::string &line) {
    for (int i = 0; i < 45; i++)
        script.push_back(8);
    for (char c : line)
        script.push_back(c);
    script.push_back(13);
}

class PlotPrompt : public SheetTest {
  protected:
    EquationControlBlock *ecb = nullptr;
    ExprNode *plot = nullptr;

    void SetUp() override {
        SheetTest::SetUp();
        plot_install();
        key_source_reset();
        key_source_machine.source_key = scripted_key;
        script.clear();
        ExprNode *v = op(NK_PLOT_PAIR, op(NK_PLOT_PAIR, leaf("1"), leaf("0")), leaf("y"));
        ExprNode *h = op(NK_PLOT_PAIR, op(NK_PLOT_PAIR, leaf("1"), leaf("0")), leaf("x"));
        plot = op(NK_PLOT, v, h);
        ecb = add(plot);
        view_state.views[0].saved = 1;
    }
    void TearDown() override {
        key_source_reset();
        SheetTest::TearDown();
    }
    std::string status_text() {
        std::string s;
        for (int c = 20; c < 60; c++)
            s += char(screen_cell(0, c) ? screen_cell(0, c) : ' ');
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
};

TEST_F(PlotPrompt, NewSettingsAreStoredAndMarkTheWorksheetChanged) {
    answer("Grid = 4,2 Size = 10,20 Type = dx+");
    plot_format_prompt(ecb);
    EXPECT_TRUE(script.empty());
    EXPECT_EQ(plot->param1, 4 * 256 + 2);
    EXPECT_EQ(plot->param2, 10 * 256 + 20);
    EXPECT_STREQ(plot->text, "dx+");
    EXPECT_EQ(view_state.views[0].saved, 0);
    // The new letters outgrew no buffer of a size the memory manager does not know.
    clear_sheet();
    EXPECT_EQ(memory_in_use(), start_memory);
}

TEST_F(PlotPrompt, RefusedLineIsOfferedAgainWithTheOldValues) {
    plot->param1 = 3 * 256 + 0;
    answer("Grid = 4,2 Size = 200,15 Type = l"); // refused: 200 rows
    // The second offer holds the old values; turn only its type "l" into "d".
    script.push_back(8);
    script.push_back('d');
    script.push_back(13);
    plot_format_prompt(ecb);
    EXPECT_TRUE(script.empty());
    EXPECT_EQ(plot->param1, 3 * 256 + 1); // a grid number shown as 1 for 0 is stored as 1
    EXPECT_EQ(plot->param2, 5 * 256 + 15);
    EXPECT_STREQ(plot->text, "d");
}

TEST_F(PlotPrompt, EscapeOrAnUnchangedLineLeavesThePlotAlone) {
    for (int keys : {27, 13}) {
        script.push_back(keys);
        plot_format_prompt(ecb);
        EXPECT_TRUE(script.empty());
        EXPECT_EQ(plot->param1, 0);
        EXPECT_EQ(plot->param2, 0);
        EXPECT_EQ(plot->text, nullptr);
        EXPECT_EQ(view_state.views[0].saved, 1) << keys;
    }
}

TEST_F(PlotPrompt, NotAPlotSaysSo) {
    EquationControlBlock *plain = add(leaf("x"));
    plot_format_prompt(plain);
    EXPECT_EQ(status_text(), "cursor not in plot");
    EXPECT_TRUE(script.empty()) << "no line was asked for";
    plot_format_prompt(nullptr);
    EXPECT_EQ(status_text(), "cursor not in plot");
}

TEST_F(PlotPrompt, NegativeGridIsStoredAsTheStoredFormHoldsIt) {
    struct Case {
        const char *line;
        uint16_t param1;
        const char *stored;
    } cases[] = {
        {"Grid = -1,2 Size = 5,15 Type = l", 0xFF02, "1&0&y{-1,2,5,15,l}@1&0&x\x11\n"},
        {"Grid = -128,255 Size = 5,15 Type = l", 0x80FF, "1&0&y{-128,255,5,15,l}@1&0&x\x11\n"},
    };
    for (const Case &c : cases) {
        plot->param1 = 0;
        answer(c.line);
        plot_format_prompt(ecb);
        EXPECT_TRUE(script.empty()) << c.line << ": the line was taken at once";
        EXPECT_EQ(plot->param1, c.param1) << c.line;
        FILE *f = tmpfile();
        equation_write(f, ecb);
        rewind(f);
        char line[200] = "";
        ASSERT_NE(fgets(line, sizeof line, f), nullptr);
        EXPECT_EQ(std::string(line), c.stored);
        rewind(f);
        EquationControlBlock *back = equation_read(f);
        fclose(f);
        EXPECT_EQ(top(back)->param1, c.param1) << c.line;
        ecb_free(back);
        // The prompt offers what is stored, and an unchanged line changes nothing.
        view_state.views[0].saved = 1;
        script.push_back(13);
        plot_format_prompt(ecb);
        EXPECT_EQ(plot->param1, c.param1);
        EXPECT_EQ(view_state.views[0].saved, 1) << c.line;
    }
}

TEST_F(PlotPrompt, SettingsSurviveTheStoredForm) {
    answer("Grid = 5,15 Size = 10,20 Type = dx");
    plot_format_prompt(ecb);
    FILE *f = tmpfile();
    equation_write(f, ecb);
    rewind(f);
    char line[200] = "";
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    EXPECT_EQ(std::string(line), "1&0&y{5,15,10,20,dx}@1&0&x\x11\n");
    rewind(f);
    EquationControlBlock *back = equation_read(f);
    fclose(f);
    ExprNode *p = top(back);
    ASSERT_EQ(kind_of(p->kind), NK_PLOT);
    EXPECT_EQ(p->param1, plot->param1);
    EXPECT_EQ(p->param2, plot->param2);
    EXPECT_STREQ(p->text, "dx");
    PlotParts parts;
    ASSERT_EQ(plot_parts(p, &parts), 1); // the axis pairs come back as they were
    EXPECT_STREQ(parts.traces->text, "y");
    EXPECT_STREQ(parts.right_end->text, "1");
    EXPECT_STREQ(parts.left_end->text, "0");
    ecb_free(back);
}

} // namespace
