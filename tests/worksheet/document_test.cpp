// The worksheet container: header lines, body delegation, the line reader's
// limits, loading, appending, and saves that fail without harm.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/program.h"
#include "app/view.h"
#include "platform/file_faults.h"
#include "tests/support/scratch_files.h"
#include "ui/window.h"
#include "worksheet/document.h"
#include "worksheet/memory.h"
#include "worksheet_fixture.h"

using qtest::files;
using qtest::get;
using qtest::put;

class Container : public WorksheetTest {
  protected:
    std::optional<qtest::ScratchFolder> folder;
    void SetUp() override {
        WorksheetTest::SetUp();
        folder.emplace("/tmp/qdoc");
    }
    void TearDown() override {
        folder.reset();
        WorksheetTest::TearDown();
    }
};

// The first two numbers of a header are row and column offsets from the record before, the other
// two the height and width. The second record is thus at row 2 + 3 = 5 and column 10 - 6 = 4. A
// bare dot is a record whose kind has no name.
static const char SAMPLE[] = ".TXT 2 10 1 15 \nv=1\n"
                             ".PLT 3 -6 3 40 \n"
                             ". 1 1 1 1 \n"
                             ".TXT 0 5 2 2 \nv=3\n";

static void build_sample() {
    Box b1 = box_of(2, 10, 1, 15), b2 = box_of(5, 4, 3, 40), b3 = box_of(6, 5, 1, 1),
        b4 = box_of(6, 10, 2, 2);
    create_region(view_document(0), &b1, TEST_KIND, make_body(1));
    create_region(view_document(0), &b2, KIND_PLT, nullptr);
    create_region(view_document(0), &b3, 4, nullptr); // a kind the reader did not know
    create_region(view_document(0), &b4, TEST_KIND, make_body(3));
}

// Each window reaches its own document through its pointer; a clean start
// of the windows forgets the pointers, and attaching gives each window its
// own document again with the regions it held.
TEST_F(Container, EachWindowKeepsItsOwnDocument) {
    build_sample();
    Box b = box_of(1, 1, 1, 1);
    create_region(view_document(1), &b, TEST_KIND, make_body(9));
    Region *first0 = view_document(0).first, *first1 = view_document(1).first;
    ASSERT_NE(first0, first1);
    views_reset();
    EXPECT_EQ(view_of(0)->doc, nullptr);
    attach_documents();
    EXPECT_EQ(view_of(0)->doc, &region_state.documents[0]);
    EXPECT_EQ(view_of(1)->doc, &region_state.documents[1]);
    EXPECT_EQ(view_document(0).first, first0);
    EXPECT_EQ(view_document(1).first, first1);
    EXPECT_EQ(view_document(1).first, view_document(1).last);
}

TEST_F(Container, WritesHeadersFromTheRelativeBoxes) {
    build_sample();
    ASSERT_EQ(write_document(view_document(0), "A.QDL"), 0);
    EXPECT_EQ(get("A.QDL"), SAMPLE);
    EXPECT_EQ(files(), (std::vector<std::string>{"A.QDL"}));
}

// The undo history keeps documents in memory: those writes are never taken
// for a disk that fills, and leave the seam's count to the saves, while the
// same records written to a file fail where the seam says.
TEST_F(Container, OnlyWritesToAFileAskTheFaultSeam) {
    build_sample();
    file_fault_reset();
    file_fault_state.fail_at = 1;
    file_fault_state.fail_after = true;
    char *data = nullptr;
    size_t size = 0;
    FILE *memory = open_memstream(&data, &size);
    EXPECT_EQ(write_records(view_document(0), memory), 0);
    fclose(memory);
    EXPECT_EQ(std::string(data, size), SAMPLE);
    free(data);
    EXPECT_EQ(file_fault_state.count, 0);
    FILE *file = tmpfile();
    EXPECT_EQ(write_records(view_document(0), file), 1);
    fclose(file);
    EXPECT_EQ(file_fault_state.count, 1);
    file_fault_reset();
}

TEST_F(Container, LoadReadsBackWhatWasWritten) {
    put("A.QDL", SAMPLE);
    ASSERT_EQ(load_document(view_document(0), "A.QDL"), 0);
    EXPECT_EQ(absolute_boxes(0), (std::vector<Box>{box_of(2, 10, 1, 15), box_of(5, 4, 3, 40),
                                                   box_of(6, 5, 1, 1), box_of(6, 10, 2, 2)}));
    std::vector<int> kinds, vals;
    for (Region *r = view_document(0).first; r; r = r->next) {
        kinds.push_back(r->kind);
        vals.push_back(body_value(r->body));
    }
    EXPECT_EQ(kinds, (std::vector<int>{TEST_KIND, KIND_PLT, 3, TEST_KIND}));
    EXPECT_EQ(vals, (std::vector<int>{1, -1, -1, 3}));
    ASSERT_EQ(write_document(view_document(0), "B.QDL"), 0);
    EXPECT_EQ(get("B.QDL"), SAMPLE);
}

// A box's fields are 16-bit: a record past row or column 32767 is refused
// and counted as lost, never wrapped to a negative row; the records after it
// keep their places relative to it, so they are refused too when they lie
// beyond, and one back within the limits is placed where the file says.
TEST_F(Container, RecordsPastTheLastRowAreRefusedNotWrapped) {
    put("FAR.QDL", ".PLT 2 0 1 1 \n.PLT 32000 0 1 1 \n.PLT 800 0 1 1 \n.PLT 0 5 1 1 \n"
                   ".PLT 0 32767 1 1 \n");
    ASSERT_EQ(load_document(view_document(0), "FAR.QDL"), 0);
    EXPECT_EQ(absolute_boxes(0), (std::vector<Box>{box_of(2, 0, 1, 1), box_of(32002, 0, 1, 1)}));
    const LoadLoss &l = load_loss(view_document(0));
    EXPECT_EQ(l.records, 5);
    EXPECT_EQ(l.lost, 3);
    EXPECT_TRUE(l.too_far);
    EXPECT_FALSE(l.memory);
    // Within the limits after a refused one: placed relative to the refused.
    put("BACK.QDL", ".PLT 0 30000 1 9 \n.PLT 0 2760 1 9 \n.PLT 1 -32760 1 1 \n");
    ASSERT_EQ(load_document(view_document(0), "BACK.QDL"), 0);
    EXPECT_EQ(absolute_boxes(0), (std::vector<Box>{box_of(0, 30000, 1, 9), box_of(1, 0, 1, 1)}));
    EXPECT_TRUE(load_loss(view_document(0)).too_far);
    EXPECT_EQ(load_loss(view_document(0)).lost, 1);
}

// What a read could not keep belongs to that read: a record refused at the
// end of one file never moves the first record of the next file read, and
// the program's reset forgets what the last load and append lost.
TEST_F(Container, WhatAReadLostStaysWithIt) {
    put("FAR.QDL", ".PLT 32767 0 2 1 \nno record\n");
    put("TAIL.QDL", ".PLT 1 0 1 1 \n.PLT 32767 0 2 1 \n");
    put("NEAR.QDL", ".PLT 5 0 1 1 \n");
    ASSERT_EQ(load_document(view_document(0), "FAR.QDL"), 0);
    EXPECT_TRUE(load_loss(view_document(0)).too_far);
    EXPECT_EQ(load_loss(view_document(0)).skipped_lines, 1);
    clear_document(view_document(0));
    ASSERT_EQ(load_document(view_document(0), "NEAR.QDL"), 0);
    EXPECT_EQ(absolute_boxes(0), (std::vector<Box>{box_of(5, 0, 1, 1)}));
    EXPECT_FALSE(anything_lost(load_loss(view_document(0))));
    // The same through appends, whose first record goes below the last region.
    add(1, box_of(0, 0, 1, 1), 9);
    ASSERT_EQ(append_document(view_document(1), "TAIL.QDL"), 0);
    EXPECT_TRUE(append_loss().too_far);
    ASSERT_EQ(append_document(view_document(1), "NEAR.QDL"), 0);
    EXPECT_EQ(absolute_boxes(1),
              (std::vector<Box>{box_of(0, 0, 1, 1), box_of(1, 0, 1, 1), box_of(2, 0, 1, 1)}));
    EXPECT_FALSE(anything_lost(append_loss()));

    clear_document(view_document(0));
    ASSERT_EQ(load_document(view_document(0), "FAR.QDL"), 0);
    ASSERT_EQ(append_document(view_document(1), "TAIL.QDL"), 0);
    ASSERT_TRUE(anything_lost(load_loss(view_document(0))));
    ASSERT_TRUE(anything_lost(append_loss()));
    program_reset();
    for (const LoadLoss *l :
         {&load_loss(view_document(0)), &load_loss(view_document(1)), &append_loss()}) {
        EXPECT_EQ(l->records, 0);
        EXPECT_FALSE(anything_lost(*l));
        EXPECT_FALSE(l->too_far);
        EXPECT_FALSE(l->known_file);
    }
    // Nor is a file the program read before the reset taken for one it has seen.
    put("FAR.QDL", ".PLT 1 0 1 1 \n");
    EXPECT_FALSE(changed_since_seen(view_document(0), "FAR.QDL"));
}

TEST_F(Container, UnknownKindsAreKeptAndWrittenBackWithoutAName) {
    put("U.QDL", ".ABC 1 2 1 1 \n.PLT 2 0 1 1 \n");
    ASSERT_EQ(load_document(view_document(0), "U.QDL"), 0);
    ASSERT_FALSE(document_empty(view_document(0)));
    EXPECT_EQ(view_document(0).first->kind, 4);
    ASSERT_EQ(write_document(view_document(0), "V.QDL"), 0);
    EXPECT_EQ(get("V.QDL"), ". 1 2 1 1 \n.PLT 2 0 1 1 \n");
}

TEST_F(Container, ReaderToleratesWhatOtherWritersProduce) {
    struct Case {
        const char *what;
        std::string file;
        std::vector<Box> boxes;
    };
    const Case cases[] = {
        {"only error lines", ".ERROR: one\n.ERROR: two\n", {}},
        {"header without its trailing space", ".PLT 1 2 3 4\n", {box_of(1, 2, 3, 4)}},
        {"CR LF line ends",
         ".PLT 1 2 3 4 \r\n.PLT 1 0 1 1 \r\n",
         {box_of(1, 2, 3, 4), box_of(2, 2, 1, 1)}},
        {"last line without a line end", ".PLT 1 2 3 4 ", {box_of(1, 2, 3, 4)}},
        {"error lines and junk between records",
         "junk\n.ERROR: x 1 1 1 1\n.PLT 1 1 1 1 \n.PLT x 1 1 1\n.PLT 1 1 0 1\n.PLT 1 1 1 1 z\n",
         {box_of(1, 1, 1, 1)}},
        {"a kind name longer than three letters is cut", ".PLTX 1 1 1 1 \n", {box_of(1, 1, 1, 1)}},
        {"blanks past the header buffer are no loss",
         ".PLT 1 1 1 1 " + std::string(200, ' ') + "\r\n.PLT 2 2 1 1\n",
         {box_of(1, 1, 1, 1), box_of(3, 3, 1, 1)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        regions_reset();
        put("X.QDL", c.file);
        EXPECT_EQ(load_document(view_document(0), "X.QDL"), 0);
        EXPECT_EQ(absolute_boxes(0), c.boxes);
    }
}

// A line of a kind name and numbers only is a record, even when its numbers
// make no box: the reader cannot keep it, reads its body (so the body's lines
// are not taken for records: the test kind's body is one line, here one that
// looks like a header) and counts it as lost with its reason. The next
// record builds on the last one kept.
TEST_F(Container, RecordsWithHeadersThatMakeNoBoxAreCountedAsLost) {
    struct Case {
        const char *what;
        std::string file;
        std::vector<Box> boxes;
        int records, lost;
        bool bad_header, too_far;
        int skipped = 0; // lines passed over that are no record
    };
    const std::string digits(1000000, '9');
    const Case cases[] = {
        {"beyond 16 bits",
         ".TXT 5 5 1 9 \nv=1\n.TXT -40000 -40000 1 5 \n.PLT 1 1 1 1 \n"
         ".PLT 40000 40000 1 5 \n.PLT 1 0 1 1 \n",
         {box_of(5, 5, 1, 9), box_of(6, 5, 1, 1)},
         4,
         2,
         true,
         false},
        {"32768",
         ".PLT 100 0 1 5 \n.PLT 32768 0 1 5 \n",
         {box_of(100, 0, 1, 5)},
         2,
         1,
         true,
         false},
        {"a million digits",
         ".PLT " + digits + " 0 1 1 \n.PLT 2 2 1 1 \n",
         {box_of(2, 2, 1, 1)},
         2,
         1,
         true,
         false},
        {"cut with more numbers after the buffer",
         ".PLT 1 1 1 1 " + std::string(200, ' ') + "9\n.PLT 2 2 1 1\n",
         {box_of(2, 2, 1, 1)},
         2,
         1,
         true,
         false},
        {"three numbers, five numbers, a size of 0",
         ".PLT 1 2 3\n.PLT 1 2 3 4 5 \n.PLT 1 1 0 1 \n.PLT 1 1 1 -2 \n",
         {},
         4,
         4,
         true,
         false},
        {"a box ending past row 32767",
         ".PLT 32767 32767 1 1 \n.PLT 32767 32767 100 100 \n",
         {box_of(32767, 32767, 1, 1)},
         2,
         1,
         false,
         true},
        {"junk is no record, but is counted",
         "junk\n.PLT x 1 1 1\n.PLT 1 1 1 1 z\n.5\n.\n \t\r\n\x1a\n",
         {},
         0,
         0,
         false,
         false,
         5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        regions_reset();
        put("X.QDL", c.file);
        EXPECT_EQ(load_document(view_document(0), "X.QDL"), 0);
        EXPECT_EQ(absolute_boxes(0), c.boxes);
        const LoadLoss &l = load_loss(view_document(0));
        EXPECT_EQ(l.records, c.records);
        EXPECT_EQ(l.lost, c.lost);
        EXPECT_EQ(l.bad_header, c.bad_header);
        EXPECT_EQ(l.too_far, c.too_far);
        EXPECT_EQ(l.skipped_lines, c.skipped);
        EXPECT_EQ(anything_lost(l), c.lost > 0 || c.skipped > 0);
    }
}

TEST_F(Container, ReadLineCutsLongLinesAndSkipsErrorLines) {
    std::string longline(300, 'a');
    put("L", longline + "\n.ERROR: skipped\nnext\r\n\n");
    FILE *f = fopen("L", "r");
    // One byte beyond the longest line holds the terminator; the 8 after it are guard bytes,
    // filled with 'Z' to reveal a write past the end.
    char buf[LINE_MAX_CHARS + 1 + 8];
    memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(read_line(f, buf), 0);
    EXPECT_EQ(std::string(buf), std::string(LINE_MAX_CHARS, 'a'));
    EXPECT_EQ(buf[LINE_MAX_CHARS + 1], 'Z'); // nothing written past the buffer
    // The rest of the long line was thrown away by the first call, so this one gives the next real
    // line and not the leftover a's.
    EXPECT_EQ(read_line(f, buf), 0);
    EXPECT_STREQ(buf, "next");
    // An empty line is still a line and returns 0; only the end of the file returns 1.
    EXPECT_EQ(read_line(f, buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(read_line(f, buf), 1);
    fclose(f);
}

// A stream that delivers its text and then fails.
static ssize_t failing_read(void *cookie, char *buf, size_t size) {
    std::string *s = static_cast<std::string *>(cookie);
    if (s->empty()) {
        errno = EIO;
        return -1;
    }
    size_t n = std::min(size, s->size());
    memcpy(buf, s->data(), n);
    s->erase(0, n);
    return static_cast<ssize_t>(n);
}

TEST_F(Container, ReadErrorKeepsTheRegionsReadSoFar) {
    std::string text = ".PLT 1 1 1 1 \n.TXT 1 0 1 1 \nv=5\n.PLT 1";
    cookie_io_functions_t io = {failing_read, nullptr, nullptr, nullptr};
    FILE *f = fopencookie(&text, "r", io);
    ASSERT_NE(f, nullptr);
    while (read_record(view_document(0), f, 0, 0) == 0) {
    }
    EXPECT_TRUE(ferror(f));
    fclose(f);
    EXPECT_EQ(absolute_boxes(0), (std::vector<Box>{box_of(1, 1, 1, 1), box_of(2, 1, 1, 1)}));
    EXPECT_EQ(body_value(view_document(0).last->body), 5);
}

TEST_F(Container, AppendPlacesTheFileBelowTheLastRegionAtColumnZero) {
    Box b1 = box_of(0, 3, 1, 1), b2 = box_of(2, 7, 3, 3);
    create_region(view_document(0), &b1, KIND_PLT, nullptr);
    create_region(view_document(0), &b2, KIND_PLT, nullptr);
    put("APP.QDL", ".PLT 30 12 2 2 \n.PLT 3 4 1 1 \n.PLT 0 3 1 1 \n");
    ASSERT_EQ(append_document(view_document(0), "APP.QDL"), 0);
    EXPECT_EQ(absolute_boxes(0),
              (std::vector<Box>{box_of(0, 3, 1, 1), box_of(2, 7, 3, 3), box_of(5, 0, 2, 2),
                                box_of(8, 4, 1, 1), box_of(8, 7, 1, 1)}));
}

TEST_F(Container, LoadingAndAppendingNeverCreateAFile) {
    EXPECT_EQ(load_document(view_document(0), "NONE.QDL"), 1);
    Box b = box_of(0, 0, 1, 1);
    create_region(view_document(0), &b, KIND_PLT, nullptr);
    EXPECT_EQ(append_document(view_document(0), "NONE.QDL"), 1);
    EXPECT_TRUE(files().empty());
}

TEST_F(Container, SavingAnEmptyWorksheetTouchesNoFile) {
    EXPECT_EQ(write_document(view_document(0), "NEW.QDL"), 0);
    put("OLD.QDL", "keep me\n");
    EXPECT_EQ(write_document(view_document(0), "OLD.QDL"), 0);
    EXPECT_EQ(files(), (std::vector<std::string>{"OLD.QDL"}));
    EXPECT_EQ(get("OLD.QDL"), "keep me\n");
}

TEST_F(Container, AFailedSaveLeavesTheOldFileWhole) {
    build_sample();
    std::string old = "old contents\n";
    put("OLD.QDL", old);
    chmod("OLD.QDL", 0640);
    // A file-size limit makes the writes fail even for a privileged user.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved, small = {16, 16};
    getrlimit(RLIMIT_FSIZE, &saved);
    small.rlim_max = saved.rlim_max;
    setrlimit(RLIMIT_FSIZE, &small);
    int r = write_document(view_document(0), "OLD.QDL");
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(get("OLD.QDL"), old);
    EXPECT_EQ(files(), (std::vector<std::string>{"OLD.QDL"}));
    // A directory that does not exist cannot take the new file either.
    EXPECT_EQ(write_document(view_document(0), "nodir/X.QDL"), 1);
    // A successful save keeps the replaced file's permissions.
    ASSERT_EQ(write_document(view_document(0), "OLD.QDL"), 0);
    struct stat st;
    ASSERT_EQ(stat("OLD.QDL", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(get("OLD.QDL"), SAMPLE);
}

TEST_F(Container, SavingThroughALinkWritesTheFileItPointsTo) {
    build_sample();
    ASSERT_EQ(mkdir("real", 0755), 0);
    put("real/W.QDL", "old\n");
    ASSERT_EQ(symlink("real/W.QDL", "LINK.QDL"), 0);
    ASSERT_EQ(write_document(view_document(0), "LINK.QDL"), 0);
    struct stat st;
    ASSERT_EQ(lstat("LINK.QDL", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(get("real/W.QDL"), SAMPLE);
    EXPECT_EQ(files(), (std::vector<std::string>{"LINK.QDL", "real"}));
}
