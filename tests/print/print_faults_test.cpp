// Print jobs that cannot write, and worksheets at the far edge of the 16-bit
// rows and columns. Every write and the close of a job are made to fail in
// turn through the file-fault seam: the job says so instead of "printing
// complete", sends nothing after the failure and gives the screen back.
#include "print_fixture.h"

#include "platform/file_faults.h"

using namespace printtest;

namespace {

// The three printers, chosen on the offered device.
const char *const PRINTERS[] = {"y\r\r", "n\ry\r\r", "n\rn\ry\r\r"};

int count_of(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

} // namespace

TEST_F(PrintJobTest, EveryWriteAndTheCloseOfAJobCanFail) {
    view_of(0)->show_frames = 1; // dots as well as characters
    for (const char *keys : PRINTERS) {
        SCOPED_TRACE(keys);
        regions_reset();
        add_region(0, 0, "top");
        add_region(12, 3, "below a band");
        add_region(2, 150, "second strip");
        print_reset();
        remove(printer_file().c_str());
        file_fault_reset();
        answer(keys);
        const std::string clean = print();
        ASSERT_EQ(message(), "printing complete");
        const long operations = file_fault_state.count;
        ASSERT_GT(operations, 10) << "the job should make many checked writes";

        for (long n = 1; n <= operations; n++) {
            SCOPED_TRACE("failing operation " + std::to_string(n));
            print_reset();
            remove(printer_file().c_str());
            file_fault_reset();
            file_fault_state.fail_at = n;
            answer(keys);
            std::string out = print();
            EXPECT_EQ(message(), "Error writing to printer.");
            // Nothing is written after the failed write; the close still runs.
            EXPECT_EQ(file_fault_state.count, n < operations ? n + 1 : n);
            EXPECT_EQ(out, clean.substr(0, out.size()));
            EXPECT_EQ(view_state.printing, 0);
            EXPECT_EQ(draw_device.put_char, gr_put_char);
            EXPECT_EQ(print_state.device, nullptr);
        }
    }
    file_fault_reset();
}

TEST_F(PrintJobTest, AFullDeviceIsReportedAsAFailure) {
    add_region(0, 0, "abc");
    setenv("QUADREL_PRINTER", "/dev/full", 1);
    answer("y\r\r");
    print();
    EXPECT_EQ(message(), "Error writing to printer.");
}

// A worksheet that reaches the last row prints every row once and ends; one
// that reaches the last column prints its last strip and ends.
TEST_F(PrintJobTest, WorksheetsAtTheLastRowsAndColumnsPrintAndStop) {
    for (const char *keys : PRINTERS) {
        SCOPED_TRACE(keys);
        regions_reset();
        add_region(0, 0, "first");
        add_region(32767, 0, "last row");
        print_reset();
        remove(printer_file().c_str());
        answer(keys);
        std::string out = print();
        EXPECT_EQ(message(), "printing complete");
        EXPECT_EQ(count_of(out, "first"), 1);
        EXPECT_EQ(count_of(out, "last row"), 1);
        if (keys == PRINTERS[0] || keys == PRINTERS[1]) {
            // Every row of the dot-matrix printers begins its second pass with
            // a carriage return of its own: one per worksheet row.
            EXPECT_EQ(count_of(out, "\x8d"), 32768);
        }
    }

    regions_reset();
    add_region(0, 32757, "last col!!", 1, 11);
    print_reset();
    remove(printer_file().c_str());
    answer("n\ry\r\r");
    std::string out = print();
    EXPECT_EQ(message(), "printing complete");
    EXPECT_GE(count_of(out, "last col!!"), 1);
    // Strips 70 columns apart up to column 32767: bounded, not endless.
    EXPECT_LE(count_of(out, ibm_end_strip()), 32767 / 70 + 2);
}

// A printer path too long for the buffer is no file at all, rather than a
// shorter name that could be another file.
TEST(PrinterPath, TooLongIsNoFile) {
    std::string name = "/tmp/" + std::string(5000, 'p');
    setenv("QUADREL_PRINTER", name.c_str(), 1);
    char path[4096];
    printer_path("PRN:", path, sizeof path);
    EXPECT_STREQ(path, "");
    printer_path(name.c_str(), path, sizeof path);
    EXPECT_STREQ(path, "");
    setenv("QUADREL_PRINTER", "/tmp/lp", 1);
    printer_path("prn", path, sizeof path);
    EXPECT_STREQ(path, "/tmp/lp");
    unsetenv("QUADREL_PRINTER");
    printer_path("PRN:", path, sizeof path);
    EXPECT_STREQ(path, "PRN");
}
