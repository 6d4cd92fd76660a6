// The diagnostic level and its start line in the error log ESP.ERR.
#include "aids/diagnostics.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

class Diagnostics : public ::testing::Test {
  protected:
    std::filesystem::path old_dir, dir;
    void SetUp() override {
        old_dir = std::filesystem::current_path();
        char tmpl[] = "/tmp/qdiag-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        std::filesystem::current_path(dir);
        diagnostics_reset();
    }
    void TearDown() override {
        diagnostics_reset();
        std::filesystem::current_path(old_dir);
        std::filesystem::remove_all(dir);
    }
    static std::string log_text() {
        std::ifstream in("ESP.ERR");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // One program run's worth: the switch sets the level, the run ends.
    static void run_with_level(int level) {
        set_diagnostic_level(level);
        diagnostics_reset();
    }
};

TEST_F(Diagnostics, LevelZeroTouchesNoFile) {
    set_diagnostic_level(0);
    EXPECT_EQ(diagnostic_level(), 0);
    EXPECT_EQ(diagnostic_state.error_log, nullptr);
    set_diagnostic_level(-3); // "/D" followed by something below '0'
    EXPECT_EQ(diagnostic_level(), -3);
    EXPECT_FALSE(std::filesystem::exists("ESP.ERR"));
}

TEST_F(Diagnostics, EachRunAppendsOneStartLine) {
    {
        std::ofstream old("ESP.ERR");
        old << "older text\n";
    }
    run_with_level(1);
    run_with_level(7);
    EXPECT_EQ(log_text(), "older text\n---Begin Run, level = 1\n---Begin Run, level = 7\n");

    set_diagnostic_level(2);
    set_diagnostic_level(3); // the switch given twice in one run
    EXPECT_EQ(diagnostic_level(), 3);
    EXPECT_NE(diagnostic_state.error_log, nullptr);
    diagnostics_reset();
    EXPECT_EQ(log_text(), "older text\n---Begin Run, level = 1\n---Begin Run, level = 7\n"
                          "---Begin Run, level = 2\n");
}

TEST_F(Diagnostics, RunsOnWithoutALogThatCannotBeOpened) {
    std::filesystem::create_directory("ESP.ERR"); // fails to open even for root
    set_diagnostic_level(4);
    EXPECT_EQ(diagnostic_level(), 4);
    EXPECT_EQ(diagnostic_state.error_log, nullptr);
    EXPECT_TRUE(std::filesystem::is_directory("ESP.ERR"));
}

} // namespace
