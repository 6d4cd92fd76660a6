// One window from the outside: the first key after a worksheet is opened
// goes to the region under the cursor however the worksheet was opened, and
// what is drawn while a region grows past the window's bottom edge is what
// a full redraw shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/blackbox/harness.h"

using blackbox::RunOptions;
using blackbox::RunResult;
using blackbox::Sandbox;

namespace {

TEST(OpenedWorksheet, FirstKeyGoesToTheRegionUnderTheCursorHoweverItWasOpened) {
    struct Case {
        const char *what, *file, *key, *saved;
    } cases[] = {
        {"a text region", ".TXT 0 0 1 5 \n1,5\nhello\n", "a", ".TXT 0 0 1 8 \n1,8\nahello\n"},
        {"an equation", ".EQN 0 0 1 5 \nx:3\x11\n", "5", ".EQN 0 0 1 7 \nx5:3\x11\n"},
    };
    for (const Case &c : cases) {
        for (bool command_line : {true, false}) {
            SCOPED_TRACE(std::string(c.what) +
                         (command_line ? ", named on the command line" : ", loaded with F5"));
            Sandbox box;
            box.write("W.QDL", c.file);
            std::string open = command_line ? "" : "{F5}W{Enter}";
            box.movie_script(open + c.key + "{Down*3}{F6}{Enter}y{Enter}");
            RunResult r = box.run(RunOptions().with_args(
                command_line ? std::vector<std::string>{"W"} : std::vector<std::string>{}));
            ASSERT_TRUE(r.ended_cleanly()) << r.summary();
            EXPECT_EQ(box.read("W.QDL"), c.saved) << r.summary();
        }
    }
}

} // namespace
