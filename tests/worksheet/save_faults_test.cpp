// Saves that fail part-way, driven rather than hoped for: every write, the
// flush, the close and the rename of a save are made to fail in turn through
// the file-fault seam, and a signal or the file-size limit cuts a save short.
// Whatever happens the old file stays byte for byte, no temporary file is
// left, and a save that the user asked for says "Error writing file." and
// keeps the window marked changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/file_commands.h"
#include "app/view.h"
#include "platform/file_faults.h"
#include "platform/platform.h"
#include "platform/platform_state.h"
#include "tests/support/program_fixture.h"
#include "tests/support/scratch_files.h"
#include "worksheet/document.h"
#include "worksheet/region.h"

namespace {

using qtest::files;
using qtest::get;
using qtest::put;

// Equations and text regions: the header writer and both kinds' body writers.
const char SHEET[] = ".EQN 0 0 1 5 \nx:3\x11\n"
                     ".TXT 2 0 4 20 \n4,21\nfirst line\nsecond\n\nfourth\n"
                     ".EQN 5 4 1 9 \ny:x+1\x11\n"
                     ".EQN 2 0 1 12 \nf(t):t^2-y\x11\n";
const char OLD[] = "the file as it was\n";

class SaveFaults : public ::testing::Test {
  protected:
    std::optional<qtest::ScratchFolder> folder;
    void SetUp() override {
        qtest::start_program(qtest::WITH_EQUATIONS | qtest::WITH_TEXT);
        file_fault_reset();
        folder.emplace("/tmp/qsave");
        ASSERT_EQ(qtest::read_worksheet(view_document(0), SHEET, sizeof SHEET - 1), 0);
        ASSERT_FALSE(document_empty(view_document(0)));
        snprintf(view_of(0)->name, sizeof view_of(0)->name, "W.QDL");
    }
    void TearDown() override {
        file_fault_reset();
        regions_reset();
        folder.reset();
    }
    // F6 with the window's name offered; keys answer "Save as: " and the
    // question whether to overwrite.
    static void save_over(const char *keys = "\ry\r") {
        qtest::use_scripted_keys();
        for (char c : std::string(keys))
            qtest::scripted.keys.push_back(c);
        view_of(0)->saved = 0;
        save_as_command(0);
        EXPECT_TRUE(qtest::scripted.keys.empty()) << "a question was not asked";
    }
};

// Each way a save makes its temporary file: beside an existing file, for a
// new file (here a hidden name, as ".x:3" typed at "Save as: " gives), and in
// the folder of the file a link points to, while the link stays a link.
struct SaveTarget {
    const char *what;
    const char *name; // the window's name, offered at "Save as: "
    const char *keys;
    const char *file; // the file the save writes
    bool existed;     // a file of that name was there before
};
const SaveTarget TARGETS[] = {
    {"over an existing file", "W.QDL", "\ry\r", "W.QDL", true},
    {"a new hidden file", ".X:3", "\r", ".X:3", false},
    {"through a link", "L.QDL", "\ry\r", "sub/T.QDL", true},
};

TEST_F(SaveFaults, EveryWriteFlushCloseAndRenameCanFail) {
    ASSERT_EQ(mkdir("sub", 0777), 0);
    ASSERT_EQ(symlink("sub/T.QDL", "L.QDL"), 0);
    for (const SaveTarget &t : TARGETS) {
        SCOPED_TRACE(t.what);
        auto prepare = [&] {
            remove(".X:3");
            put("W.QDL", OLD);
            put("sub/T.QDL", OLD);
            snprintf(view_of(0)->name, sizeof view_of(0)->name, "%s", t.name);
            // The files were just put back behind the window's back: start
            // as if it had never seen them, so no changed-file question comes.
            forget_file_seen(view_document(0));
            file_fault_reset();
        };
        prepare();
        const std::vector<std::string> before = files(".");
        save_over(t.keys);
        ASSERT_EQ(view_of(0)->saved, 1);
        const std::string clean = get(t.file);
        ASSERT_NE(clean.find("f(t):t^2-y"), std::string::npos) << clean;
        ASSERT_NE(clean.find("fourth"), std::string::npos) << clean;
        // Four headers, the body lines, flush, sync, close and rename.
        const long operations = file_fault_state.count;
        ASSERT_GE(operations, 4 + 8 + 4);

        for (long n = 1; n <= operations + 1; n++) {
            SCOPED_TRACE("failing operation " + std::to_string(n));
            prepare();
            file_fault_state.fail_at = n;
            save_over(t.keys);
            const bool written = n > operations; // nothing failed
            std::vector<std::string> expected = before;
            if (written && !t.existed) expected.push_back(t.name);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(files("."), expected);
            EXPECT_EQ(files("sub"), std::vector<std::string>{"T.QDL"});
            struct stat st;
            EXPECT_TRUE(lstat("L.QDL", &st) == 0 && S_ISLNK(st.st_mode));
            if (written) {
                EXPECT_EQ(get(t.file), clean);
                EXPECT_EQ(view_of(0)->saved, 1);
                continue;
            }
            if (t.existed) {
                EXPECT_EQ(get(t.file), OLD);
            }
            EXPECT_EQ(view_of(0)->saved, 0);
            EXPECT_NE(qtest::screen_row(0).find("Error writing file."), std::string::npos)
                << qtest::screen_row(0);
        }
    }
}

// A signal that ends the program at any point of a save removes the temporary
// file; the program is run in a child process, which the signal ends.
TEST_F(SaveFaults, ASignalDuringASaveLeavesOnlyTheOldFile) {
    put("W.QDL", OLD);
    ASSERT_EQ(write_document(view_document(0), "CLEAN.QDL"), 0);
    const long operations = file_fault_state.count;
    remove("CLEAN.QDL");
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        for (long n = 1; n <= operations; n++) {
            SCOPED_TRACE("signal " + std::to_string(sig) + " at operation " + std::to_string(n));
            fflush(nullptr);
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                platform_state.initialised = false;
                platform_init(); // the program's signal handlers
                file_fault_reset();
                file_fault_state.fail_at = n;
                file_fault_state.signal = sig;
                write_document(view_document(0), "W.QDL");
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + sig) << status;
            EXPECT_EQ(files(), std::vector<std::string>{"W.QDL"});
            EXPECT_EQ(get("W.QDL"), OLD);
        }
    }
}

// Past the file-size limit a write fails like one to a full disk: the save
// reports it instead of the program being killed.
TEST_F(SaveFaults, TheFileSizeLimitFailsTheSave) {
    put("W.QDL", OLD);
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_DFL);
        platform_state.initialised = false;
        platform_init();
        struct rlimit small;
        getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = 40;
        setrlimit(RLIMIT_FSIZE, &small);
        _exit(write_document(view_document(0), "W.QDL") == 1 ? 3 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    EXPECT_EQ(files(), std::vector<std::string>{"W.QDL"});
    EXPECT_EQ(get("W.QDL"), OLD);
}

} // namespace
