// The equation commands and the format dialogs, driven by typed keys the way
// the command line and the f and d keys reach them.
#include "../eval/sheet_builder.h"
#include "aids/key_source.h"
#include "app/main_loop.h"
#include "equation/commands.h"
#include "tests/support/program_fixture.h"
#include "tests/support/speaker_clicks.h"

using namespace sheet;

namespace {

// Drives each command synchronously: a test queues keys first, then calls the command, whose
// dialog reads them before returning. A key left in the queue therefore shows that no dialog
// wanted it.
class CommandTest : public SheetTest {
  protected:
    void SetUp() override {
        SheetTest::SetUp();
        key_source_reset();
        main_loop_reset();
        qtest::use_scripted_keys();
    }
    void TearDown() override {
        key_source_reset();
        SheetTest::TearDown();
    }
    // Erases the offered text and types a new answer.
    void answer(const char *text) {
        // The count only has to exceed the offered text. A full global answer such as "rx=h cx=10
        // im=j exp=3 z=15 pre=4" has 32 characters, so the spare Backspaces reach an already empty
        // field and must do nothing there.
        for (int k = 0; k < 45; k++)
            qtest::scripted.keys.push_back(8);
        for (const char *s = text; *s; s++)
            qtest::scripted.keys.push_back((unsigned char)*s);
        qtest::scripted.keys.push_back('\r');
    }
    std::string status_text() {
        std::string s;
        int row = status_row(0);
        // Zero cells become spaces, so the row is plain text that find can search.
        for (int c = 0; c < 80; c++)
            s += char(screen_cell(row, c) ? screen_cell(row, c) : ' ');
        return s;
    }
};

TEST_F(CommandTest, FormatAnswerSetsEveryGlobalSetting) {
    answer("rx=h cx=10 im=j exp=3 z=15 pre=4");
    eqn_command("format");
    DisplaySettings &s = display_settings;
    EXPECT_EQ(s.rx, 'h');
    EXPECT_EQ(s.cx, 10);
    EXPECT_STREQ(s.im, "j");
    EXPECT_EQ(s.exp, 3);
    EXPECT_EQ(s.z, 15);
    EXPECT_EQ(s.pre, 4);
}

TEST_F(CommandTest, FormatWordsAndImaginaryUnit) {
    struct Case {
        const char *command, *reply;
        char rx;
        const char *im;
        int pre;
    };
    // The global radix keeps the case it was typed in, a negative pre is accepted, and k as
    // imaginary unit is stored as "i".
    const Case cases[] = {
        {"f", "rx=O cx=1 im=k exp=2 z=9 pre=-2", 'O', "i", -2},
        {"form", "rx=D cx=1 im=j exp=2 z=9 pre=7", 'D', "j", 7},
        {"format extra words", "rx=d cx=1 im=i exp=2 z=9 pre=1", 'd', "i", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        answer(c.reply);
        eqn_command(c.command);
        EXPECT_EQ(display_settings.rx, c.rx);
        EXPECT_STREQ(display_settings.im, c.im);
        EXPECT_EQ(display_settings.pre, c.pre);
    }
}

TEST_F(CommandTest, MalformedFormatAnswersAreAskedAgain) {
    qtest::SpeakerClicks speaker;
    // In turn: an unknown radix letter, a missing pre, a cx that is not a number, and an empty
    // answer.
    const char *bad[] = {"rx=x cx=10 im=i exp=3 z=15 pre=3", "rx=h cx=10 im=i exp=3 z=15",
                         "rx=h cx=ten im=i exp=3 z=15 pre=3", ""};
    for (const char *b : bad) {
        SCOPED_TRACE(b);
        // Without this reset, the 'o' and 5 accepted in the previous round could satisfy the
        // checks of the next one.
        display_settings_reset();
        qtest::scripted.enters = 0;
        answer(b);
        answer("rx=o cx=10 im=i exp=3 z=15 pre=5");
        speaker.reset();
        eqn_command("format");
        EXPECT_EQ(qtest::scripted.enters, 2);
        EXPECT_EQ(speaker.clicks(), 1) << "the refused answer is heard";
        EXPECT_EQ(display_settings.rx, 'o');
        EXPECT_EQ(display_settings.pre, 5);
    }
}

TEST_F(CommandTest, EscapeInTheFormatDialogKeepsTheSettings) {
    // Differs from the 3 a reset gives, so a dialog that restored defaults would be noticed.
    display_settings.pre = 6;
    qtest::scripted.keys.push_back(27);
    eqn_command("format");
    EXPECT_EQ(display_settings.pre, 6);
    EXPECT_EQ(display_settings.rx, 'd');
    EXPECT_TRUE(qtest::scripted.keys.empty());
}

TEST_F(CommandTest, UnsetRadixIsOfferedAsDecimal) {
    // Nothing valid to read back would make the dialogs ask for ever.
    display_settings.rx = 0;
    qtest::scripted.keys.push_back(27);
    eqn_command("format");
    EXPECT_EQ(display_settings.rx, 'd');
    // The first dialog has already turned the radix into 'd', so it is cleared again for the local
    // dialog.
    display_settings.rx = 0;
    ExprNode *result = node_new(RESULT_WORD);
    qtest::scripted.keys.push_back(27);
    local_format(result);
    // Escape still leaves the offered values packed in the word: radix code 1, cx 10, exp 3 and
    // pre 3 make 0x1A33.
    EXPECT_EQ(result->param2, pack_local_format('d', 10, 3, 3));
    node_free(result);
}

TEST_F(CommandTest, EmptyOrUnknownTextDoesNothing) {
    // A sentinel: a dialog opened by mistake would consume it.
    qtest::scripted.keys.push_back('x');
    for (const char *t : {"", "zap", "qq q"})
        eqn_command(t);
    EXPECT_EQ(qtest::scripted.keys.size(), 1u); // no dialog read a key
    EXPECT_EQ(is_manual(), 0);
}

TEST_F(CommandTest, CalculationCommandsByPrefix) {
    EquationControlBlock *x = add(define("x", leaf("3")));
    EquationControlBlock *show = add(evaluate(leaf("x")));
    calc_all();
    eqn_command("man");
    EXPECT_EQ(is_manual(), 1);
    EXPECT_EQ(set_calc_indicator(-1), CALC_BLANK);
    // The old value is freed before its pointer is overwritten, and the new leaf needs its parent
    // link set by hand because no editor code runs here.
    tree_free(top(x)->right_kid);
    top(x)->right_kid = leaf("8");
    top(x)->right_kid->parent = top(x);
    edited(x);
    draw_all();
    // Redrawing in manual mode must not recalculate, so the old result stays until "pro"
    // calculates once without leaving manual mode.
    EXPECT_EQ(real(show), 3.0);
    eqn_command("pro");
    EXPECT_EQ(real(show), 8.0);
    EXPECT_EQ(is_manual(), 1);
    eqn_command("au");
    EXPECT_EQ(is_manual(), 0);
    EXPECT_EQ(set_calc_indicator(-1), CALC_AUTO);
}

struct LocalCase {
    uint16_t start;
    const char *reply;
    // Four bits per field from the top: radix code (d 1, o 2, h 3), cx, exp, pre. Thus rx=H cx=2
    // exp=5 pre=4 gives 0x3254, while exp 16 becomes 0x100 and turns cx 0 into 1.
    uint16_t word;
    char shown_rx; // the radix offered next time
};

TEST_F(CommandTest, LocalFormatWordAndItsStartingValues) {
    const LocalCase cases[] = {
        {0, "rx=H cx=2 exp=5 pre=4", 0x3254, 'h'},
        {0, "rx=o cx=1 exp=1 pre=1", 0x2111, 'o'},
        {0, "rx=d cx=0 exp=16 pre=3", 0x1103, 'd'}, // exp 16 runs into cx
        {0, "rx=D cx=3 exp=2 pre=19", 0x1323, 'd'}, // pre keeps its low 4 bits
    };
    for (const LocalCase &c : cases) {
        SCOPED_TRACE(c.reply);
        ExprNode *result = node_new(RESULT_WORD);
        result->param2 = c.start;
        answer(c.reply);
        local_format(result);
        EXPECT_EQ(result->param2, c.word);
        char rx;
        int cx, exp, pre;
        unpack_local_format(result->param2, &rx, &cx, &exp, &pre);
        // The word stores a radix code, not the letter, so a typed H comes back as h.
        EXPECT_EQ(rx, c.shown_rx);
        EXPECT_NE(status_text().find("locally formatted"), std::string::npos);
        node_free(result);
    }
}

TEST_F(CommandTest, LocalFormatStartsFromTheGlobalsAndRefusesBadRadix) {
    // Values other than the defaults show that the offer really comes from the globals.
    display_settings.pre = 7;
    display_settings.rx = 'o';
    ExprNode *result = node_new(RESULT_WORD);
    qtest::scripted.enters = 0;
    answer("rx=q cx=1 exp=1 pre=1");
    answer("rx=h cx=1 exp=1");
    qtest::scripted.keys.push_back('\r'); // the third time: accept what is offered (the globals)
    local_format(result);
    EXPECT_EQ(qtest::scripted.enters, 3);
    // Neither refused answer leaves a trace: octal, cx 10, exp 3 and pre 7 pack to 0x2A37.
    EXPECT_EQ(result->param2, pack_local_format('o', 10, 3, 7));
    node_free(result);
}

TEST_F(CommandTest, DefaultFormatClearsTheWord) {
    ExprNode *result = node_new(RESULT_WORD);
    // Starts from a non-zero local format, so the zero checked below can only come from the call.
    result->param2 = 0x3254;
    default_format(result);
    EXPECT_EQ(result->param2, 0);
    EXPECT_NE(status_text().find("using default format"), std::string::npos);
    node_free(result);
}

} // namespace
