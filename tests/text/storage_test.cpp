// The stored form of text bodies: writing, reading back, bad counts, long and
// odd lines, and whole worksheets through the container.
#include <cstdio>
#include <ostream>
#include <string>
#include <unistd.h>

#include "text_fixture.h"
#include "worksheet/document.h"

using namespace txtest;
using Lines = std::vector<std::string>;

namespace {

std::string written(void *body) {
    return qtest::written([body](FILE *f) { txt_write_body(f, body); });
}

// Reads a body from the text; `rest` gets what the reader left in the file.
TextBody *read_from(const std::string &text, std::string *rest = nullptr) {
    // fmemopen takes a pointer to non-const, but a stream opened with "r" only reads the buffer.
    // The stream works on the string's own bytes, so the text has to outlive it.
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    // Stays null when the reader makes no body, which is how the tests tell that case apart.
    void *body = nullptr;
    txt_read_body(f, &body);
    if (rest) {
        // Tests pass the same string to several reads, so what an earlier one left is dropped
        // first.
        rest->clear();
        int c;
        while ((c = getc(f)) != EOF)
            *rest += static_cast<char>(c);
    }
    fclose(f);
    return static_cast<TextBody *>(body);
}

// Writes a worksheet file of these bytes and loads it into window 0.
void load_sheet(const std::string &bytes) {
    // A name of this process's own: the tests run side by side.
    std::string name =
        ::testing::TempDir() + "text_sheet_bytes_" + std::to_string(getpid()) + ".QDL";
    FILE *f = fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    ASSERT_EQ(load_document(view_document(0), name.c_str()), 0);
    remove(name.c_str());
}

} // namespace

TEST_F(TextTest, StoredBodyReadsBackWithoutItsBreakMarks) {
    TextBody *b = region(3, 2, {"aaaaaaaaaa-", "a b^", "", "\xE0 .ERROR: x"}, 10);
    std::string s = written(b);
    // The count line holds the number of lines and the border column plus one: width 10 gives
    // border column 11, stored as 12. The break inside the word leaves no trace, while the
    // paragraph mark is stored as the byte 0x11.
    EXPECT_EQ(s, "4,12\naaaaaaaaaa\na b\x11\n\n\xE0 .ERROR: x\n");
    std::string rest;
    TextBody *r = read_from(s + ".EQN 1 1 1 1 \n", &rest);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(lines_of(r), Lines({"aaaaaaaaaa", "a b^", "", "\xE0 .ERROR: x"}));
    EXPECT_EQ(r->border_col, 11);
    EXPECT_EQ(r->first_line->text_cap, 12 + 5);
    EXPECT_EQ(rest, ".EQN 1 1 1 1 \n");
    txt_free_body(r);
}

// The writer says when a line could not be written, the count line or a
// text line, and tries nothing after it.
TEST_F(TextTest, WriterSaysWhenALineCouldNotBeWritten) {
    TextBody *b = region(3, 2, {"one", "two"}, 10);
    std::vector<qtest::WriteRun> expected = {{0, 3}, {1, 1}, {1, 2}, {1, 3}};
    EXPECT_EQ(qtest::write_with_each_failure(txt_write_body, b), expected);
}

TEST_F(TextTest, ErrorLinesAreSkippedAndTypedOnesSurvive) {
    // An error line among the counted lines is not one of them.
    std::string rest;
    TextBody *r = read_from("2,12\n.ERROR: note\nabc\n.ERROR: two\ndef\n.TXT 0 0 1 2 \n", &rest);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(lines_of(r), Lines({"abc", "def"}));
    EXPECT_EQ(rest, ".TXT 0 0 1 2 \n");
    txt_free_body(r);
    // Nor in front of the count line.
    r = read_from(".ERROR: first\n1,5\nx\n", &rest);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(lines_of(r), Lines({"x"}));
    txt_free_body(r);

    // A line typed to begin like an error line is written behind a mark and
    // reads back as typed, with the lines after it.
    TextBody *b = region(3, 2, {".ERROR: typed", "next^", "\x11.ERROR: x"}, 14);
    std::string s = written(b);
    // The third line already begins with a mark and still gets another, because the reader takes
    // one off; without it the typed mark would be lost.
    EXPECT_EQ(s, "3,16\n\x11.ERROR: typed\nnext\x11\n\x11\x11.ERROR: x\n");
    r = read_from(s + ".TXT 0 0 1 2 \n", &rest);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(lines_of(r), Lines({".ERROR: typed", "next^", "^.ERROR: x"}));
    EXPECT_EQ(rest, ".TXT 0 0 1 2 \n");
    txt_free_body(r);
}

TEST_F(TextTest, WorksheetWithAnErrorLineInATextBodyKeepsEveryLine) {
    std::string name =
        ::testing::TempDir() + "error_line_sheet_" + std::to_string(getpid()) + ".QDL";
    FILE *f = fopen(name.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(".TXT 0 0 2 12 \n2,12\n.ERROR: note\nabc\ndef\n.TXT 3 0 1 4 \n1,4\nxy\n", f);
    fclose(f);
    ASSERT_EQ(load_document(view_document(0), name.c_str()), 0);
    EXPECT_EQ(lines(), Lines({"abc", "def"}));
    Region *second = view_document(0).first->next;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(lines_of(static_cast<TextBody *>(second->body)), Lines({"xy"}));
    ASSERT_EQ(write_document(view_document(0), name.c_str()), 0);
    f = fopen(name.c_str(), "r");
    char buf[256] = "";
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    EXPECT_EQ(std::string(buf, n), ".TXT 0 0 2 12 \n2,12\nabc\ndef\n.TXT 3 0 1 4 \n1,4\nxy\n");
    remove(name.c_str());
}

struct ReadCase {
    const char *name;
    const char *text;
    bool body;
    Lines lines;
    int border_col;
    const char *rest;
};
// Tests are named by their case in the test list.
void PrintTo(const ReadCase &c, std::ostream *os) {
    *os << c.name;
}

class ReadTable : public TextTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTable, Reads) {
    const ReadCase &c = GetParam();
    std::string rest;
    TextBody *r = read_from(c.text, &rest);
    EXPECT_EQ(r != nullptr, c.body);
    if (r) {
        EXPECT_EQ(lines_of(r), c.lines);
        EXPECT_EQ(r->border_col, c.border_col);
        EXPECT_EQ(r->last_row + 1, static_cast<int>(c.lines.size()));
        txt_free_body(r);
    }
    EXPECT_EQ(rest, c.rest);
    // Holds for the cases without a body too: a reader that gives up has to release what it took.
    EXPECT_EQ(memory_in_use(), baseline);
}

// The border column is the stored width less one, kept within limits: 8 gives 7, but 1 would give
// 0 and is raised to 2, and 99999 is cut to TEXT_MAX_BORDER. A count of 3 with two lines in the
// file gives two, and the carriage return is dropped.
INSTANTIATE_TEST_SUITE_P(
    Stored, ReadTable,
    ::testing::Values(
        ReadCase{"CountLineThatIsAHeaderIsLeftForTheContainer",
                 ".TXT 1 1 1 1 \n",
                 false,
                 {},
                 0,
                 ".TXT 1 1 1 1 \n"},
        ReadCase{"NoLinesGivesOneEmptyLine", "0,12\n.EQN\n", true, {""}, 11, ".EQN\n"},
        ReadCase{"FileEndingEarlyKeepsWhatWasThere", "3,8\nab\r\ncd", true, {"ab", "cd"}, 7, ""},
        ReadCase{
            "NarrowWrappedRegionGetsRoomForACharacter", "2,1\na\nb\n", true, {"a", "b"}, 2, ""},
        ReadCase{"HugeWidthIsCut", "1,99999\nx\n", true, {"x"}, TEXT_MAX_BORDER, ""},
        ReadCase{"EmptyFile", "", false, {}, 0, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TextTest, OverlongStoredLineIsCutAtTheWidestRegion) {
    std::string text = "1,12\n" + std::string(3000, 'x') + "\nnext\n";
    std::string rest;
    TextBody *r = read_from(text, &rest);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(text_line_length(r->first_line), TEXT_MAX_BORDER);
    // The reader uses up the cut part of the line as well; otherwise the remaining x's would be
    // taken for what comes next in the file.
    EXPECT_EQ(rest, "next\n");
    txt_free_body(r);
}

TEST_F(TextTest, SavedWorksheetLoadsBackAndEditsWrap) {
    go(1, 3);
    type("\"a title\n");
    type("first words\nparagraphs");
    std::string name = ::testing::TempDir() + "text_sheet_" + std::to_string(getpid()) + ".QDL";
    ASSERT_EQ(write_document(view_document(0), name.c_str()), 0);
    EXPECT_EQ(lines(), Lines({"a title", "first", "words^", "paragra-", "phs"}));
    regions_reset();
    text_reset();
    ASSERT_EQ(load_document(view_document(0), name.c_str()), 0);
    EXPECT_EQ(lines(), Lines({"a title", "first", "words^", "paragra", "phs"}));
    Box b = first_box();
    EXPECT_EQ(b.top, 1);
    EXPECT_EQ(b.left, 3);
    EXPECT_EQ(b.right - b.left, 8);
    remove(name.c_str());
}

// A stored box far larger than its body: entering the region takes the
// body's size and blanks the cells it gives up, but only those the window
// shows are touched, so the work follows the window, not the header.
TEST_F(TextTest, AHugeStoredBoxCostsWhatTheWindowShows) {
    ASSERT_NO_FATAL_FAILURE(load_sheet(".TXT 0 0 32767 32767 \n1,25\nhello\n"));
    unsigned long before = vp_chars_asked;
    draw_regions_in(0, nullptr, DRAW_ALL);
    key(-4); // into the region: it takes its body's size
    key(-3);
    unsigned long asked = vp_chars_asked - before;
    const Box b = first_box();
    EXPECT_EQ(b.bottom - b.top + 1, 1);
    EXPECT_EQ(b.right - b.left + 1, 25);
    EXPECT_EQ(screen(0).substr(0, 7), "\"hello ");
    EXPECT_GT(asked, 0u);
    EXPECT_LE(asked, 3u * 80 * 25) << "cells drawn beyond the window";
}

// Text the reader cannot keep whole (a line longer than the widest region, a
// NUL inside a line, lines past the most a body holds) is counted: the load
// says the region was kept only in part. The lines past the most are read
// and dropped, so none of them is taken for a record of its own.
TEST_F(TextTest, TextKeptOnlyInPartIsCountedAsLost) {
    std::string many = ".TXT 0 0 1 10 \n" + std::to_string(TEXT_MAX_LINES + 2) + ",10\n";
    for (int i = 0; i < TEXT_MAX_LINES; i++)
        many += "l\n";
    many += ".PLT 5 5 1 1 \n.PLT 6 6 1 1 \n.PLT 2 0 1 1 \n";
    struct Case {
        const char *what;
        std::string file;
        int regions;
        bool cut;
    } cases[] = {
        {"a line past the widest region",
         ".TXT 0 0 1 10 \n1,10\n" + std::string(TEXT_MAX_BORDER + 1, 'x') + "\n", 1, true},
        {"a NUL in a line", std::string(".TXT 0 0 1 10 \n1,10\nab\0cd\n", 26), 1, true},
        {"more lines than a body holds", many, 2, true},
        {"the widest line whole",
         ".TXT 0 0 1 10 \n1,10\n" + std::string(TEXT_MAX_BORDER, 'x') + "\n", 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        regions_reset();
        text_reset();
        ASSERT_NO_FATAL_FAILURE(load_sheet(c.file));
        int regions = 0;
        for (Region *r = view_document(0).first; r; r = r->next)
            regions++;
        EXPECT_EQ(regions, c.regions);
        const LoadLoss &l = load_loss(view_document(0));
        EXPECT_EQ(l.text_cut, c.cut);
        EXPECT_EQ(l.lost, c.cut ? 1 : 0);
        EXPECT_EQ(l.records, c.regions);
    }
}
