// The printer-stream reader on streams made by hand: the printers' geometry
// where the print command's streams do not reach it, recognising the kind,
// hostile streams (cut short, absurd counts, garbage), and the qprint
// program's files, messages and exit codes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tools/qprint_stream.h"

using qprint::Kind;
using qprint::Paper;
using qprint::Rendering;

namespace {

constexpr int UNIT = qprint::UNITS_PER_INCH;
const std::string IBM_START = "\x1b"
                              "A\x04\x1b"
                              "2";
const std::string LJ_START = "\x1b&l0O\x1b(8U\x1b(s0p10h12v0s0b3T\x1b*t75R\x1b&k11.2H\x1b&a3L";

Rendering render(const std::string &s, Kind kind = Kind::unknown, Paper paper = Paper::letter) {
    return qprint::render_stream(reinterpret_cast<const uint8_t *>(s.data()), s.size(), kind,
                                 paper);
}

std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s += static_cast<char>(b);
    return s;
}

TEST(QprintStream, KindAndPaperFromTheStream) {
    struct Case {
        const char *name;
        std::string stream;
        Paper paper;
        Kind kind;
        int width, height;
    } cases[] = {
        {"dot matrix", IBM_START + "abc\r\n", Paper::letter, Kind::ibm80, 30600, 39600},
        {"dot matrix on A4", IBM_START + "abc\r\n", Paper::a4, Kind::ibm80, 29764, 42094},
        {"wide carriage", IBM_START + std::string(100, 'x') + "\r\n", Paper::letter, Kind::ibm132,
         53550, 39600},
        {"page printer",
         LJ_START + "abc\r\n\x0c\x1b"
                    "E",
         Paper::letter, Kind::laserjet, 30600, 39600},
        {"page printer after a reset",
         "\x1b"
         "Eabc\x0c",
         Paper::a4, Kind::laserjet, 29764, 42094},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rendering r = render(c.stream, Kind::unknown, c.paper);
        EXPECT_FALSE(r.failed) << r.error;
        EXPECT_EQ(r.kind, c.kind);
        ASSERT_EQ(r.pages.size(), 1u);
        EXPECT_EQ(r.pages[0].width, c.width);
        EXPECT_EQ(r.pages[0].height, c.height);
    }
}

// Line spacing, carriage returns and continuous paper on the dot-matrix
// printer; cells of 1/10 x 1/6 inch, the cell's top 4/72 inch above the head.
TEST(QprintStream, DotMatrixHeadMoves) {
    std::string s = "\x1b"
                    "A\x0c\x1b"
                    "2A\r\nB\x8d"
                    "C\x1b"
                    "A\x06\x1b"
                    "2\nD";
    Rendering r = render(s);
    ASSERT_FALSE(r.failed) << r.error;
    ASSERT_EQ(r.pages.size(), 1u);
    const auto &ch = r.pages[0].chars;
    ASSERT_EQ(ch.size(), 4u);
    int top = UNIT / 3 - 4 * UNIT / 72, left = UNIT / 4;
    EXPECT_EQ(ch[0].top, top);
    EXPECT_EQ(ch[0].left, left);
    EXPECT_EQ(ch[1].top, top + UNIT / 6); // 12/72 after ESC A 12
    EXPECT_EQ(ch[1].left, left);
    EXPECT_EQ(ch[2].top, ch[1].top); // 8Dh returns without a feed
    EXPECT_EQ(ch[2].left, left);
    EXPECT_EQ(ch[3].top, top + UNIT / 6 + UNIT / 12); // 6/72
    EXPECT_EQ(ch[3].left, left + UNIT / 10);
    EXPECT_EQ(ch[3].width, UNIT / 10);
    EXPECT_EQ(ch[3].height, UNIT / 6);

    // One bit image column: needle 0 on top, 1/72 inch apart; a line feed
    // past the sheet's foot carries on at the top of the next sheet, and a
    // form feed there leaves a blank sheet after it in the printer.
    std::string run = IBM_START +
                      "\x1b"
                      "K" +
                      bytes({1, 0, 0x81});
    for (int i = 0; i < 200; i++) // 200 x 4/72 inch: past the first sheet
        run += "\n";
    run += "x\x0c";
    r = render(run);
    ASSERT_FALSE(r.failed) << r.error;
    ASSERT_EQ(r.pages.size(), 2u);
    EXPECT_EQ(r.pages[0].dots, (std::vector<std::pair<int, int>>{
                                   {UNIT / 3, left}, {UNIT / 3 + 7 * UNIT / 72, left}}));
    ASSERT_EQ(r.pages[1].chars.size(), 1u);
    EXPECT_EQ(r.pages[1].chars[0].top, UNIT / 3 + 200 * UNIT / 18 - 11 * UNIT - 4 * UNIT / 72);
}

// The page printer: blank raster lines, raster resolution, a sheet that
// comes out only with something on it, the reset, characters past the
// right edge, and the Roman-8 letters shown with the screen's glyphs.
TEST(QprintStream, PagePrinterCursorAndPages) {
    std::string s = LJ_START + "\x1b*t150R\x1b*r1A\x1b*b1W" + bytes({0xC0}) + "\x1b*b1W" +
                    bytes({0x80}) + "\x1b*rB\x0c\x0c\x0c" + "\xfc\xe4" + std::string(100, 'z') +
                    "\x1b" + "E";
    Rendering r = render(s);
    ASSERT_FALSE(r.failed) << r.error;
    ASSERT_EQ(r.pages.size(), 2u);
    int left = UNIT / 4 + 3 * 336;
    int base0 = UNIT / 2 + 3 * UNIT / 24;
    EXPECT_EQ(r.pages[0].dots, (std::vector<std::pair<int, int>>{
                                   {base0, left}, {base0, left + 24}, {base0 + 24, left}}));
    const auto &ch = r.pages[1].chars;
    ASSERT_GE(ch.size(), 2u);
    EXPECT_EQ(ch[0].glyph, 254); // the black square
    EXPECT_EQ(ch[1].glyph, 235); // eth, drawn like the screen's delta
    EXPECT_EQ(ch[0].top, base0 - 93 * UNIT / 720);
    EXPECT_EQ(ch[0].left, left);
    // Characters past the logical page's right edge, 8 inches across, are lost.
    EXPECT_EQ(ch.size(), static_cast<size_t>((8 * UNIT - 3 * 336) / 336));
}

// The text area ends an inch above the sheet's foot: 60 lines on Letter, 64
// on A4; the line feed below the last line ejects the page, and the next
// line is the new page's first.
TEST(QprintStream, PagePrinterEjectsBelowTheTextArea) {
    struct Case {
        Paper paper;
        int lines;
        size_t pages, on_last;
    } cases[] = {
        {Paper::letter, 60, 1, 60}, {Paper::letter, 61, 2, 1}, {Paper::letter, 125, 3, 5},
        {Paper::a4, 64, 1, 64},     {Paper::a4, 65, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        std::string s = LJ_START;
        for (int i = 0; i < c.lines; i++)
            s += "x\r\n";
        Rendering r = render(s, Kind::unknown, c.paper);
        ASSERT_FALSE(r.failed) << r.error;
        ASSERT_EQ(r.pages.size(), c.pages);
        const auto &last = r.pages.back().chars;
        ASSERT_EQ(last.size(), c.on_last);
        EXPECT_EQ(last[0].top, UNIT / 2 + 3 * UNIT / 24 - 93 * UNIT / 720);
        EXPECT_EQ(last.back().top, last[0].top + static_cast<int>(c.on_last - 1) * UNIT / 6);
    }
}

// Streams cut short, absurd counts, unknown commands and garbage: a message
// with the byte offset of the command at fault, and the pages before it.
TEST(QprintStream, HostileStreamsStopWithTheOffset) {
    struct Case {
        const char *name;
        std::string stream;
        Kind kind;
        size_t offset;
        const char *message;
        size_t pages, chars; // printed before the fault
    } cases[] = {
        {"escape cut short", IBM_START + "ab\x1b", Kind::unknown, 7, "truncated command ESC", 1, 2},
        {"spacing cut short", IBM_START + "ab\x1b" + "A", Kind::unknown, 7, "truncated", 1, 2},
        {"bit image cut short", IBM_START + "ab\x1bK" + bytes({0x2C, 0x01}) + "xyz", Kind::unknown,
         7, "300 more bytes needed, 3 left", 1, 2},
        {"bit image count cut short", IBM_START + "\x1bK" + bytes({5}), Kind::unknown, 5,
         "truncated", 0, 0},
        {"huge bit image", IBM_START + "q\x1bK" + bytes({0xFF, 0xFF}) + std::string(65535, '\x01'),
         Kind::ibm80, 6, "bit image of 65535 dots runs past column 80", 1, 1},
        {"line too long", IBM_START + std::string(81, 'x'), Kind::ibm80, 85,
         "text runs past column 80", 1, 80},
        {"unknown escape", IBM_START + "ok\x1bZ", Kind::unknown, 7, "unknown escape sequence ESC Z",
         1, 2},
        {"unknown control", IBM_START + "ok\x07", Kind::unknown, 7, "unknown control code 0x07", 1,
         2},
        {"page printer command cut short", LJ_START + "hi\x1b&a3", Kind::unknown,
         LJ_START.size() + 2, "truncated command ESC & a 3", 1, 2},
        {"huge raster count", LJ_START + "hi\x1b*b99999999W\x01", Kind::unknown,
         LJ_START.size() + 2, "99999999 data bytes needed, 1 left", 1, 2},
        {"number too long", LJ_START + "\x1b&a1234567890123C", Kind::unknown, LJ_START.size(),
         "number too long", 0, 0},
        {"landscape", LJ_START + "hi\x1b&l1O", Kind::unknown, LJ_START.size() + 2,
         "unsupported command ESC & l 1 O", 1, 2},
        {"malformed", LJ_START + "hi\x1b&a3\x01", Kind::unknown, LJ_START.size() + 2,
         "malformed command", 1, 2},
        {"garbage",
         "\x7f"
         "ELF\x02\x01\x01",
         Kind::unknown, 0, "not a stream of a known printer", 0, 0},
        {"empty", "", Kind::unknown, 0, "not a stream of a known printer", 0, 0},
        {"nothing printed", IBM_START + "\r\n", Kind::unknown, 7, "the stream prints nothing", 0,
         0},
        {"garbage as the page printer", "\x01\x02", Kind::laserjet, 0, "unknown control code 0x01",
         0, 0},
        // At the form feed that ejects the 1001st page.
        {"a runaway of printed pages", IBM_START + repeat("x\r\x0c", 1001), Kind::unknown,
         IBM_START.size() + 3 * 1001 - 1, "more than 1000 pages", 1000, 1000},
        // Blank pages count once ink comes after them: here at the end.
        {"a runaway of blank pages, then ink", IBM_START + std::string(5000, '\x0c') + "x",
         Kind::unknown, IBM_START.size() + 5001, "more than 1000 pages", 1000, 0},
        {"nothing but paper fed", std::string(70000, '\n'), Kind::ibm132, 70000,
         "the stream prints nothing (it feeds 1060 blank pages)", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rendering r = render(c.stream, c.kind);
        ASSERT_TRUE(r.failed);
        EXPECT_EQ(r.error_offset, c.offset);
        EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
        EXPECT_EQ(r.pages.size(), c.pages);
        size_t chars = 0;
        for (const qprint::Page &p : r.pages)
            chars += p.chars.size();
        EXPECT_EQ(chars, c.chars);
    }
}

// Paper fed after the last print is counted, never kept as pages; blank
// pages between printed ones are kept.
TEST(QprintStream, BlankPagesAreKeptOnlyBeforeInk) {
    struct Case {
        const char *name;
        std::string stream;
        size_t pages, blank_at_end;
    } cases[] = {
        {"form feeds after the print", IBM_START + "x\r\x0c" + std::string(5000, '\x0c'), 1, 5000},
        {"blank pages between prints", IBM_START + "x\r\x0c\x0c\x0cy", 4, 0},
        // 700 feeds of 4/72 inch from the top of form: three 11-inch sheets.
        {"line feeds after the print", IBM_START + "x\r" + std::string(700, '\n'), 1, 2},
        // The page printer ejects no sheet that nothing was printed on.
        {"the page printer's form feeds", LJ_START + "hi" + std::string(30, '\x0c'), 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rendering r = render(c.stream);
        ASSERT_FALSE(r.failed) << r.error;
        ASSERT_EQ(r.pages.size(), c.pages);
        EXPECT_EQ(r.blank_pages_at_end, c.blank_at_end);
        EXPECT_FALSE(r.pages.back().chars.empty()) << "the last page kept has ink";
        for (size_t i = 1; i + 1 < r.pages.size(); i++)
            EXPECT_TRUE(r.pages[i].chars.empty() && r.pages[i].dots.empty()) << i;
    }
}

// The program: its help, its usage errors, the files it writes and how it
// reports a stream it cannot finish.
class QprintProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        char templ[] = "/tmp/qprint_progXXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Runs qprint with the arguments; its exit status, with standard output
    // and error in *out.
    int run(const std::string &args, std::string *out) {
        std::string cmd = "cd '" + dir_ + "' && '" QPRINT_BINARY "' " + args + " 2>&1";
        FILE *p = popen(cmd.c_str(), "r");
        char buf[4096];
        size_t n;
        out->clear();
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out->append(buf, n);
        int status = pclose(p);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void write(const std::string &name, const std::string &data) {
        FILE *f = fopen((dir_ + "/" + name).c_str(), "wb");
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }
    std::string read(const std::string &name) {
        std::string s;
        FILE *f = fopen((dir_ + "/" + name).c_str(), "rb");
        if (!f) return s;
        int c;
        while ((c = fgetc(f)) != EOF)
            s += static_cast<char>(c);
        fclose(f);
        return s;
    }
    bool exists(const std::string &name) { return std::filesystem::exists(dir_ + "/" + name); }
    std::string dir_;
};

int count(const std::string &s, const std::string &what) {
    int n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        n++;
    return n;
}

TEST_F(QprintProgram, HelpAndUsageErrors) {
    std::string out;
    EXPECT_EQ(run("--help", &out), 0);
    EXPECT_EQ(out.rfind("usage: qprint", 0), 0u) << out;
    EXPECT_NE(out.find("--paper=PAPER"), std::string::npos);
    for (const char *args : {"", "in.prn", "a b c", "in.prn out.txt", "--kind=epson in.prn o.pdf",
                             "--paper=legal in.prn o.pdf", "--colour in.prn o.pdf"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(run(args, &out), 2);
        EXPECT_NE(out.find("usage: qprint"), std::string::npos) << out;
    }
    EXPECT_EQ(run("missing.prn out.pdf", &out), 1);
    EXPECT_NE(out.find("cannot read missing.prn"), std::string::npos) << out;
    EXPECT_FALSE(exists("out.pdf"));
}

TEST_F(QprintProgram, PdfOfAllPagesAndOnePngAPage) {
    std::string two_pages = IBM_START + "one\r\n\x0ctwo\r\n\x0c";
    write("in.prn", two_pages);
    std::string out;
    ASSERT_EQ(run("in.prn out.pdf", &out), 0) << out;
    std::string pdf = read("out.pdf");
    EXPECT_EQ(pdf.rfind("%PDF", 0), 0u);
    EXPECT_EQ(count(pdf, "/Type /Page\n") + count(pdf, "/Type /Page "), 2) << "two pages";
    EXPECT_NE(pdf.find("/MediaBox [ 0 0 612 792 ]"), std::string::npos); // Letter

    ASSERT_EQ(run("--paper=a4 in.prn out.png", &out), 0) << out;
    EXPECT_TRUE(exists("out-1.png") && exists("out-2.png"));
    EXPECT_FALSE(exists("out.png"));
    EXPECT_NE(out.find("2 pages"), std::string::npos) << out;

    write("one.prn", IBM_START + "one\r\n");
    ASSERT_EQ(run("--kind=ibm132 one.prn one.png", &out), 0) << out;
    EXPECT_TRUE(exists("one.png"));
    EXPECT_FALSE(exists("one-1.png"));
    EXPECT_NE(out.find("132 columns"), std::string::npos) << out;
}

// Blank pages after the last printed one are not drawn or written; the
// output says how many there were. A stream of nothing but paper feeds
// prints nothing and writes no file.
TEST_F(QprintProgram, BlankPagesAtTheEndAreCountedNotWritten) {
    write("ff.prn", IBM_START + "x\r\x0c" + std::string(5000, '\x0c'));
    std::string out;
    ASSERT_EQ(run("ff.prn ff.png", &out), 0) << out;
    EXPECT_TRUE(exists("ff.png"));
    EXPECT_FALSE(exists("ff-1.png") || exists("ff-2.png"));
    EXPECT_NE(
        out.find("1 page (IBM Graphics, 80 columns) written to ff.png; 5000 blank pages after "
                 "the last printed one not written"),
        std::string::npos)
        << out;

    write("lf.prn", std::string(70000, '\n'));
    EXPECT_EQ(run("--kind=ibm132 lf.prn lf.png", &out), 1) << out;
    EXPECT_NE(out.find("the stream prints nothing (it feeds 1060 blank pages)"), std::string::npos)
        << out;
    EXPECT_FALSE(exists("lf.png") || exists("lf-1.png"));
}

TEST_F(QprintProgram, TruncatedStreamKeepsThePagesBeforeIt) {
    write("cut.prn", IBM_START + "page one\r\n\x0cpage two\x1bK" + bytes({100, 0}) + "abc");
    std::string out;
    EXPECT_EQ(run("cut.prn cut.pdf", &out), 1);
    EXPECT_NE(out.find("qprint: cut.prn: byte 24: truncated command ESC K"), std::string::npos)
        << out;
    EXPECT_EQ(count(read("cut.pdf"), "/Type /Page\n") + count(read("cut.pdf"), "/Type /Page "), 2);

    write("junk.prn", "\x89PNG\r\n");
    EXPECT_EQ(run("junk.prn junk.pdf", &out), 1);
    EXPECT_NE(out.find("byte 0: not a stream of a known printer"), std::string::npos) << out;
    EXPECT_FALSE(exists("junk.pdf"));

    write("ok.prn", IBM_START + "x\r\n");
    EXPECT_EQ(run("ok.prn no/such/dir/ok.pdf", &out), 1);
    EXPECT_NE(out.find("cannot write no/such/dir/ok.pdf"), std::string::npos) << out;
}

} // namespace
