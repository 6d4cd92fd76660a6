// The help viewer on an EGA screen with one empty window: page lookup, the
// letter links, Backspace and its history, the other keys, drawing (inverse
// lines, long pages, long lines) and the ways help is left at once. Keys come
// from a list; each key request records the screen as it stood, so a test can
// say which page was showing when each key was read.
#include "help/help.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "aids/key_source.h"
#include "app/view.h"
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "tests/support/program_fixture.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"

namespace fs = std::filesystem;

namespace {

using Screen = std::vector<std::string>;

Screen screen_now() {
    Screen s;
    for (int r = 0; r < screen_text_rows(); r++)
        s.push_back(qtest::screen_row(r));
    return s;
}

// White pixels of every 8 x 8 cell of the EGA screen, row by row.
std::vector<int> lit_cells() {
    std::vector<int> lit(25 * 80, 0);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 640; x++)
            lit[(y / 8) * 80 + x / 8] += screen_pixel(y, x) == 15;
    return lit;
}

// Keys handed to the viewer, and the screen at each request.
std::deque<int> pending_keys;
std::vector<Screen> screens_at_keys;
std::vector<std::vector<int>> pixels_at_keys;
std::vector<Screen> screens_at_redraw;

int scripted_key() {
    screens_at_keys.push_back(screen_now());
    pixels_at_keys.push_back(lit_cells());
    if (pending_keys.empty() || screens_at_keys.size() > 200) {
        ADD_FAILURE() << "the viewer asked for more keys than the test gave";
        return 27; // Esc ends the visit
    }
    int k = pending_keys.front();
    pending_keys.pop_front();
    return k;
}

void watched_redraw() {
    screens_at_redraw.push_back(screen_now());
    redraw_screen();
}

// A small help file: pages out of order, a duplicate page number, links with
// base 10 on page 1, a page without links, an inverse line.
const char *const sample_file = ".SCREEN 12 0\n"
                                "page 12\n"
                                ".SCREEN 1 10\n"
                                "page 1\n"
                                "`a b\n"
                                "plain\n"
                                ".SCREEN 0 1\n"
                                "page 0\n"
                                ".ERROR: skipped by the reader\n"
                                "after error\n"
                                ".SCREEN 10 0\n"
                                "page 10\n"
                                ".SCREEN 11 12\n"
                                "page 11\n"
                                ".SCREEN 12 0\n"
                                "second page 12\n"
                                ".SCREEN 35 0\n"
                                "page 35\n"
                                ".SCREEN 7\n"
                                "page 7 has no link base\n"
                                ".SCREEN 8 0 anything after the numbers\n"
                                "page 8\n"
                                ".END\n";

class HelpTest : public ::testing::Test {
  protected:
    fs::path dir;

    void SetUp() override {
        // The screen's start may print; the test's output stays clean.
        testing::internal::CaptureStdout();
        qtest::start_program(0);
        testing::internal::GetCapturedStdout();
        help_reset();
        key_source_machine.source_key = scripted_key;
        help_state.redraw = watched_redraw;
        pending_keys.clear();
        screens_at_keys.clear();
        pixels_at_keys.clear();
        screens_at_redraw.clear();
        char tmpl[] = "/tmp/help_test_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override {
        key_source_reset();
        regions_reset();
        reset_kinds();
        fs::remove_all(dir);
    }

    std::string write_help(const std::string &text) {
        std::string path = (dir / "qdrl.hlp").string();
        std::ofstream(path, std::ios::binary) << text;
        set_help_file(path.c_str());
        return path;
    }

    // Runs one visit with the keys; the first screen row at each key request.
    std::vector<std::string> visit(int page, std::vector<int> keys) {
        pending_keys.assign(keys.begin(), keys.end());
        show_help(page);
        EXPECT_TRUE(pending_keys.empty()) << "help was left before every key was read";
        std::vector<std::string> tops;
        for (const Screen &s : screens_at_keys)
            tops.push_back(s[0]);
        return tops;
    }

    // Help has been left with the worksheet drawn again: the status line is
    // back and no help text remains.
    void expect_worksheet_back() {
        EXPECT_EQ(screens_at_redraw.size(), 1u);
        Screen now = screen_now();
        EXPECT_NE(now[0].find("no file"), std::string::npos) << now[0];
        for (int r = 1; r < 25; r++)
            EXPECT_EQ(now[r], "") << "row " << r;
    }
};

TEST(HelpHeader, ParsesPageAndLinkBase) {
    struct Case {
        const char *line;
        int ok, page, base;
    } cases[] = {
        {".SCREEN 3 10", 1, 3, 10},
        {".SCREEN 3 10 ", 1, 3, 10},
        {".SCREEN 0 0 trailing words", 1, 0, 0},
        {".SCREEN -2 +5", 1, -2, 5},
        {".SCREEN\t4\t5", 1, 4, 5},
        {".SCREEN 7", 0, 0, 0},
        {".SCREEN x 1", 0, 0, 0},
        {".SCREEN 99999999999 1", 0, 0, 0},
        {".screen 1 2", 0, 0, 0},
        {" .SCREEN 1 2", 0, 0, 0},
        {".EQN 1 2 3 4", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const Case &c : cases) {
        int page = -99, base = -99;
        EXPECT_EQ(parse_help_header(c.line, &page, &base), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(page, c.page) << c.line;
            EXPECT_EQ(base, c.base) << c.line;
        }
    }
}

TEST_F(HelpTest, FindsPagesInAnyOrderTheFirstHeaderWinning) {
    write_help(sample_file);
    struct Case {
        int page;
        Screen top3;
    } cases[] = {
        {0, {"page 0", "after error", ""}}, {1, {"page 1", "a b", "plain"}},
        {12, {"page 12", "", ""}},          {8, {"page 8", "", ""}},
        {35, {"page 35", "", ""}},
    };
    for (const Case &c : cases) {
        screens_at_keys.clear();
        screens_at_redraw.clear();
        visit(c.page, {27});
        ASSERT_EQ(screens_at_keys.size(), 1u) << "page " << c.page;
        Screen shown(screens_at_keys[0].begin(), screens_at_keys[0].begin() + 3);
        EXPECT_EQ(shown, c.top3) << "page " << c.page;
        expect_worksheet_back();
    }
}

TEST_F(HelpTest, KeysWalkThePages) {
    write_help(sample_file);
    const int BS = 8, ESC = 27, UP = -72, F1 = -59;
    struct Case {
        const char *what;
        int start;
        std::vector<int> keys;
        std::vector<std::string> pages; // first row shown at each key
    } cases[] = {
        {"Esc leaves at once", 1, {ESC}, {"page 1"}},
        {"a leads to the link base", 1, {'a', ESC}, {"page 1", "page 10"}},
        {"c on base 10 is page 12", 1, {'c', ESC}, {"page 1", "page 12"}},
        {"C is c", 1, {'C', ESC}, {"page 1", "page 12"}},
        {"z is base + 25", 1, {'z', ESC}, {"page 1", "page 35"}},
        {"a letter on a page without links leaves", 1, {'a', 'b'}, {"page 1", "page 10"}},
        {"Backspace goes back along the walk",
         0,
         {'a', 'b', 'a', BS, BS, BS, ESC},
         {"page 0", "page 1", "page 11", "page 12", "page 11", "page 1", "page 0"}},
        {"Backspace on the first page stays there",
         1,
         {BS, BS, ESC},
         {"page 1", "page 1", "page 1"}},
        {"an arrow returns to the start and forgets the walk",
         0,
         {'a', 'b', UP, BS, ESC},
         {"page 0", "page 1", "page 11", "page 0", "page 0"}},
        {"other keys return to the start too",
         1,
         {'b', '5', 'b', F1, ' ', 13, ESC},
         {"page 1", "page 11", "page 1", "page 11", "page 1", "page 1", "page 1"}},
        {"a link to a missing page leaves", 1, {'e'}, {"page 1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        screens_at_keys.clear();
        screens_at_redraw.clear();
        EXPECT_EQ(visit(c.start, c.keys), c.pages);
        expect_worksheet_back();
    }
}

// Pages 100..119 each link to the next through their base; page 120 closes.
std::string chain_file() {
    std::string s;
    for (int p = 100; p < 120; p++)
        s += ".SCREEN " + std::to_string(p) + " " + std::to_string(p + 1) + "\npage " +
             std::to_string(p) + "\n";
    return s + ".SCREEN 120 0\npage 120\n.\n";
}

TEST_F(HelpTest, ALongWalkForgetsTheOldestPagesButNotTheStart) {
    write_help(chain_file());
    // Twelve links from 100 reach 112; ten pages are kept: 100 and 104..112.
    std::vector<int> keys(12, 'a');
    for (int i = 0; i < 10; i++)
        keys.push_back(8);
    keys.push_back(27);
    std::vector<std::string> tops = visit(100, keys);
    std::vector<std::string> expect;
    for (int p = 100; p <= 112; p++)
        expect.push_back("page " + std::to_string(p));
    for (int p = 111; p >= 104; p--)
        expect.push_back("page " + std::to_string(p));
    expect.push_back("page 100");
    expect.push_back("page 100"); // Backspace with one page seen
    EXPECT_EQ(tops, expect);
    EXPECT_EQ(help_state.seen_count, 1);
}

TEST_F(HelpTest, EachVisitStartsANewWalk) {
    write_help(chain_file());
    visit(100, {'a', 'a', 27});
    screens_at_keys.clear();
    EXPECT_EQ(visit(105, {8, 27}), (std::vector<std::string>{"page 105", "page 105"}));
}

TEST_F(HelpTest, GraveLinesAreInverseWithoutTheAccent) {
    write_help(sample_file);
    visit(1, {27});
    const Screen &s = screens_at_keys.at(0);
    EXPECT_EQ(s[1], "a b");
    EXPECT_EQ(s[2], "plain");
    // The space between a and b is a lit block in inverse video; a plain
    // line's space and the cells after the inverse text stay dark.
    const std::vector<int> &lit = pixels_at_keys.at(0);
    EXPECT_EQ(lit[1 * 80 + 1], 64);
    EXPECT_GT(lit[1 * 80 + 0], 0);
    EXPECT_LT(lit[1 * 80 + 0], 64);
    EXPECT_EQ(lit[1 * 80 + 3], 0);
    EXPECT_EQ(lit[2 * 80 + 5], 0);
    EXPECT_GT(lit[2 * 80 + 0], 0);
}

TEST_F(HelpTest, ALongPageFillsTheWindowAndLongLinesAreCut) {
    std::string text = ".SCREEN 0 0\n";
    for (int i = 1; i <= 30; i++)
        text += "line " + std::to_string(i) + "\n";
    text += ".SCREEN 1 0\n" + std::string(79, 'x') + "YZ\n" + std::string(77, '-') + "\tT\n.\n";
    write_help(text);

    visit(0, {27});
    const Screen &page = screens_at_keys.at(0);
    for (int r = 0; r < 25; r++)
        EXPECT_EQ(page[r], "line " + std::to_string(r + 1));

    screens_at_keys.clear();
    visit(1, {27});
    const Screen &wide = screens_at_keys.at(0);
    // The 80th character stays in the last column; what follows is dropped,
    // also a tab that would run past the edge and the text after it.
    EXPECT_EQ(wide[0], std::string(79, 'x') + "Y");
    EXPECT_EQ(wide[1], std::string(77, '-'));
    EXPECT_EQ(wide[2], "");
}

TEST_F(HelpTest, APageRunningToTheEndOfTheFileIsDrawnAndLeftAtOnce) {
    write_help(".SCREEN 4 10\nlast page\nno closing line");
    visit(4, {});
    EXPECT_TRUE(screens_at_keys.empty());
    ASSERT_EQ(screens_at_redraw.size(), 1u);
    EXPECT_EQ(screens_at_redraw[0][0], "last page");
    EXPECT_EQ(screens_at_redraw[0][1], "no closing line");
    expect_worksheet_back();
}

TEST_F(HelpTest, CRLFFilesReadLikeLFFiles) {
    write_help(".SCREEN 2 0\r\n`Title\r\nbody\r\n.\r\n");
    visit(2, {27});
    EXPECT_EQ(screens_at_keys.at(0)[0], "Title");
    EXPECT_EQ(screens_at_keys.at(0)[1], "body");
}

TEST_F(HelpTest, AMissingFileOrPageLeavesAtOnceWithTheScreenRedrawn) {
    struct Case {
        const char *what;
        const char *contents; // nullptr: no file
        int page;
    } cases[] = {
        {"no help file", nullptr, 0},
        {"page not in the file", ".SCREEN 1 0\npage 1\n.\n", 0},
        {"header without its link base", ".SCREEN 0\npage 0\n.\n", 0},
        {"empty file", "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = (dir / "qdrl.hlp").string();
        fs::remove(path);
        if (c.contents)
            write_help(c.contents);
        else
            set_help_file(path.c_str());
        // Something on the screen that the redraw must clear away.
        gr_move_to(3, 3);
        gr_put_string("stale");
        screens_at_keys.clear();
        screens_at_redraw.clear();
        visit(c.page, {});
        EXPECT_TRUE(screens_at_keys.empty());
        expect_worksheet_back();
        // Looking for help never creates the file.
        EXPECT_EQ(fs::exists(path), c.contents != nullptr);
    }
}

// Only a regular file is read as the help file: a directory, an endless
// device and a pipe nobody writes to are no help file (before, /dev/zero and
// the pipe held the program for ever).
TEST_F(HelpTest, AHelpFileThatIsNoRegularFileLeavesAtOnce) {
    struct Case {
        const char *what;
        void (*make)(const std::string &path);
    } cases[] = {
        {"a directory", [](const std::string &p) { fs::create_directory(p); }},
        {"/dev/zero", [](const std::string &p) { fs::create_symlink("/dev/zero", p); }},
        {"a pipe", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = (dir / "qdrl.hlp").string();
        fs::remove_all(path);
        c.make(path);
        set_help_file(path.c_str());
        screens_at_keys.clear();
        screens_at_redraw.clear();
        visit(0, {});
        EXPECT_TRUE(screens_at_keys.empty());
        expect_worksheet_back();
    }
}

// Hostile contents: numbers that do not fit, binary bytes, links to pages
// that are not there and a line far longer than a screen row.
TEST_F(HelpTest, HostileHelpFilesShowWhatTheyCanAndLeaveOnBadLinks) {
    static const char raw[] = "\0\x01\xff\x80.SCREEN\0 0 0\n\x1b[2J\n";
    const std::string garbage(raw, sizeof raw - 1);
    struct Case {
        const char *what;
        std::string file;
        std::vector<int> keys;
        std::vector<std::string> tops; // first row at each key
    } cases[] = {
        {"numbers too big are no header",
         ".SCREEN 99999999999 0\nbig\n.SCREEN 0 2147483647\nzero\n.\n",
         {'a'},
         {"zero"}},
        {"a link past the largest page number leaves",
         ".SCREEN 0 2147483647\nzero\n.\n",
         {'b'},
         {"zero"}},
        {"a link to a missing page leaves", ".SCREEN 0 100\nzero\n.\n", {'c'}, {"zero"}},
        {"negative pages and bases work",
         ".SCREEN 0 -30\nzero\n.SCREEN -29 0\nneg\n.\n",
         {'b', 27},
         {"zero", "neg"}},
        {"binary bytes before the page", garbage + ".SCREEN 0 0\nzero\n.\n", {27}, {"zero"}},
        {"a long line is cut at the edge",
         ".SCREEN 0 0\n" + std::string(100000, 'x') + "\nnext\n.\n",
         {27},
         {std::string(80, 'x')}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_help(c.file);
        screens_at_keys.clear();
        screens_at_redraw.clear();
        EXPECT_EQ(visit(0, c.keys), c.tops);
        expect_worksheet_back();
    }
}

// The help file shipped for users: every page fits the smallest text window
// (24 rows of 80 columns), the file ends with a closing line, and every link
// of the pages reachable from the index and the welcome page leads to a page.
TEST_F(HelpTest, TheShippedHelpFileIsWellFormed) {
    fs::path file =
        fs::path(__FILE__).parent_path().parent_path().parent_path() / "examples" / "qdrl.hlp";
    std::ifstream in(file);
    ASSERT_TRUE(in) << file;
    std::string line, last;
    int page = -1, rows = 0, n, m;
    std::set<int> pages;
    std::vector<std::pair<int, int>> bases;
    bool in_page = false;
    while (std::getline(in, line)) {
        last = line;
        if (parse_help_header(line.c_str(), &n, &m)) {
            EXPECT_TRUE(pages.insert(n).second) << "page " << n << " twice";
            bases.push_back({n, m});
            page = n;
            rows = 0;
            in_page = true;
        } else if (!line.empty() && line[0] == '.') {
            in_page = false;
        } else if (in_page) {
            rows++;
            EXPECT_LE(rows, 24) << "page " << page;
            size_t width = line.size() - (line[0] == '`');
            EXPECT_LE(width, 80u) << "page " << page << ": " << line;
            for (unsigned char ch : line)
                EXPECT_TRUE(ch >= 32 && ch < 127) << "page " << page << ": " << line;
        }
    }
    EXPECT_FALSE(in_page) << "the last page has no closing line";
    EXPECT_FALSE(last.empty() || last[0] != '.');
    EXPECT_TRUE(pages.count(0) && pages.count(1));

    // Walk every page the index and the welcome page lead to, following each
    // letter whose target the page names in its text as "a) ..." and so on.
    set_help_file(file.c_str());
    std::set<int> visited;
    std::vector<int> todo{0, 1};
    while (!todo.empty()) {
        int p = todo.back();
        todo.pop_back();
        if (!visited.insert(p).second) continue;
        ASSERT_TRUE(pages.count(p)) << "a link leads to the missing page " << p;
        screens_at_keys.clear();
        visit(p, {27});
        ASSERT_EQ(screens_at_keys.size(), 1u) << "page " << p << " is not shown";
        int base = 0;
        for (auto &b : bases)
            if (b.first == p) {
                base = b.second;
                break;
            }
        if (base == 0) continue;
        for (const std::string &row : screens_at_keys[0])
            for (size_t i = 0; i + 1 < row.size(); i++)
                if (row[i] >= 'a' && row[i] <= 'z' && row[i + 1] == ')' &&
                    (i == 0 || row[i - 1] == ' '))
                    todo.push_back(base + (row[i] - 'a'));
    }
    EXPECT_EQ(visited, pages) << "pages no link reaches";
}

} // namespace
