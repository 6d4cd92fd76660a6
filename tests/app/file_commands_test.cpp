// File commands inside the program: names, the discard question and when it is
// asked, untitled names, and the window's saved mark through save and clear.
// Answers to prompts are keys pushed back into the key source.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

#include "aids/key_source.h"
#include "app/file_commands.h"
#include "app/view.h"
#include "tests/support/program_fixture.h"
#include "tests/support/scratch_files.h"
#include "worksheet/document.h"
#include "worksheet/region.h"

class FileCommandsTest : public ::testing::Test {
  protected:
    std::optional<qtest::ScratchFolder> folder;
    void SetUp() override {
        qtest::start_program(qtest::WITH_EQUATIONS);
        folder.emplace("/tmp/qcmd");
    }
    void TearDown() override {
        EXPECT_EQ(key_source_state.pushed_count, 0) << "an answer was not asked for";
        key_source_reset();
        regions_reset();
        folder.reset();
    }
    // Queues the keys of an answer typed at the next prompts (Enter after each).
    static void answer(const std::string &typed) {
        for (size_t i = typed.size(); i-- > 0;)
            push_back_raw_key(typed[i] == '\n' ? 13 : static_cast<unsigned char>(typed[i]));
    }
    // One equation in window 0's worksheet.
    static void add_equation() {
        static const char sheet[] = ".EQN 0 0 1 5 \nx:3\x11\n";
        ASSERT_EQ(qtest::read_worksheet(view_document(0), sheet, sizeof sheet - 1), 0);
        ASSERT_FALSE(document_empty(view_document(0)));
    }
    static void modify() {
        add_equation();
        view_of(0)->saved = 0;
    }
};

TEST_F(FileCommandsTest, NormaliseName) {
    struct Case {
        const char *in, *out;
    };
    const Case cases[] = {
        {"abc", "ABC.QDL"},
        {"abc.d", "ABC.D"},
        {"Sub/dir.x", "SUB/DIR.X"},
        {"a.", "A."},
        {"abcdefghijklmnopqrstuvwxyz0", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0.QDL"}, // exactly fits
        {"abcdefghijklmnopqrstuvwxyz01", "ABCDEFGHIJKLMNOPQRSTUVWXYZ01"},   // no room
    };
    for (const Case &c : cases) {
        char buf[FILE_NAME_MAX + 1];
        snprintf(buf, sizeof buf, "%s", c.in);
        EXPECT_STREQ(normalise_name(buf), c.out) << c.in;
    }
}

TEST_F(FileCommandsTest, ConfirmDiscardAsksOnlyWhenWorkCouldBeLost) {
    struct Case {
        const char *what;
        bool modified, split;
        int window;
        const char *typed; // nullptr: no question may be asked
        int result;
    };
    const Case cases[] = {
        {"saved window", false, false, 0, nullptr, 0},
        {"unsplit window 1", true, false, 1, nullptr, 0},
        {"yes", true, false, 0, "y\n", 0},
        {"capital yes", true, false, 0, "Yes\n", 0},
        {"no", true, false, 0, "n\n", 1},
        {"empty answer", true, false, 0, "\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        regions_reset();
        if (c.modified) modify();
        if (c.window == 1) {
            view_of(1)->saved = 0;
            Box b{0, 0, 0, 0};
            create_region(view_document(1), &b, KIND_PLT, nullptr);
        }
        if (c.typed) answer(c.typed);
        EXPECT_EQ(confirm_discard(c.window), c.result);
        EXPECT_EQ(key_source_state.pushed_count, 0);
    }
    // A modified but empty worksheet has nothing to lose.
    regions_reset();
    view_of(0)->saved = 0;
    EXPECT_EQ(confirm_discard(0), 0);
}

TEST_F(FileCommandsTest, ClearGivesTheUntitledNameWithoutAdvancingIt) {
    // The first window took NOFILE.AAA and advanced the name.
    EXPECT_STREQ(view_of(0)->name, "NOFILE.AAA");
    snprintf(view_of(0)->name, sizeof view_of(0)->name, "X.QDL");
    add_equation();
    clear_command(0); // saved: no question
    EXPECT_STREQ(view_of(0)->name, "NOFILE.AAB");
    EXPECT_TRUE(document_empty(view_document(0)));
    EXPECT_STREQ(untitled_name(), "NOFILE.AAB");

    modify();
    answer("n\n");
    clear_command(0);
    EXPECT_FALSE(document_empty(view_document(0))) << "answering no keeps the worksheet";
}

TEST_F(FileCommandsTest, LoadAsksBeforeDiscardingAndNamesTheWindow) {
    modify();
    answer("new\nn\n");
    load_command(0);
    EXPECT_FALSE(document_empty(view_document(0)));
    EXPECT_STREQ(view_of(0)->name, "NOFILE.AAA");

    answer("new\ny\n");
    load_command(0);
    EXPECT_TRUE(document_empty(view_document(0)));
    EXPECT_STREQ(view_of(0)->name, "NEW.QDL");
    EXPECT_EQ(view_of(0)->saved, 1);
    EXPECT_NE(access("NEW.QDL", F_OK), 0) << "loading never creates the file";
}

TEST_F(FileCommandsTest, SaveSetsTheSavedMarkOnlyWhenTheFileWasWritten) {
    modify();
    answer("a\n");
    save_as_command(0);
    EXPECT_EQ(view_of(0)->saved, 1);
    EXPECT_STREQ(view_of(0)->name, "A.QDL");
    EXPECT_EQ(access("A.QDL", F_OK), 0);

    view_of(0)->saved = 0;
    snprintf(view_of(0)->name, sizeof view_of(0)->name, "%s", untitled_name()); // offers ""
    answer("nodir/b\n");
    save_as_command(0);
    EXPECT_EQ(view_of(0)->saved, 0) << "a failed save leaves the window marked changed";

    answer("\n"); // offered NODIR/B.QDL: it does not exist, so no question
    save_as_command(0);
    EXPECT_EQ(view_of(0)->saved, 0);
    EXPECT_STREQ(view_of(0)->name, "NODIR/B.QDL");
}
