// Running out of memory anywhere: each scenario is a session a user could type
// (equations, loading and appending worksheets, calculation, plots, text with
// cut and paste, printing, help, two windows), played through the main loop
// once to count its buys and then again with buy number N refused, for every
// N from the first buy to the last (a dense sample when there are very many):
// once with that buy alone refused, once with it and every later one refused
// (memory that stays full).
// At every N the program must go on without a crash or a sanitizer report,
// every equation tree must keep its invariants after every key, the refusal
// must be reported on the message line, and after "clear" the memory in use
// must be back at its figure before the session.
//
// To look into one failure: MEMORY_SWEEP_AT=N runs only buy N, and
// MEMORY_SWEEP_SHOW=1 prints the screen after the session and the blocks
// still held after "clear".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "aids/diagnostics.h"
#include "aids/key_source.h"
#include "app/file_commands.h"
#include "app/main_loop.h"
#include "app/view.h"
#include "equation/storage.h"
#include "equation/tree.h"
#include "help/help.h"
#include "plot/plot.h"
#include "print/print.h"
#include "tests/support/program_fixture.h"
#include "text/text_region.h"
#include "tools/movie_script.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"

namespace fs = std::filesystem;

namespace {

// A worksheet with every kind of record: equations with a definition, a user
// function, a range, a sum, an array, an evaluation and a plot with its
// settings, a text region with an error line in its body, a bare plot record,
// a kind the program does not know, an error line between records, and the
// equation of a reported crash (with ":=" as typed).
const char SHEET[] = ".EQN 0 0 1 10 \n"
                     "x:3\x11\n"
                     ".EQN 2 0 2 30 \n"
                     "f(a):a^2+sin(a)*x\x11\n"
                     ".EQN 5 0 1 20 \n"
                     "i:1;8\x11\n"
                     ".EQN 7 0 2 30 \n"
                     "A[i:f(i)+(i-1)/2\x11\n"
                     ".EQN 10 0 2 30 \n"
                     "i$A[i=\x11\n"
                     ".ERROR: left by an old save\n"
                     ".TXT 13 0 3 12 \n"
                     "3,12\n"
                     "some notes\n"
                     ".ERROR: old\n"
                     "on the\n"
                     "sheet\n"
                     ".EQN 17 0 8 30 \n"
                     "8&0&A[i{4,2,8,30,lx}@8&1&i\x11\n"
                     ".PLT 17 40 3 10 \n"
                     ".ABC 27 0 1 5 \n"
                     ".EQN 29 0 1 40 \n"
                     "alpha+sin(beta)*gamma:=delta(x)\x11\n"
                     ".EQN 31 0 1 20 \n"
                     "f(2)/(1+x)=\x11\n";

// A text region of many lines and an equation beside it.
std::string text_sheet() {
    std::string w = ".TXT 0 0 30 24 \n30,24\n";
    for (int i = 0; i < 30; i++)
        w += "line " + std::to_string(i) + " of some notes\n";
    return w + ".EQN 0 40 1 10 \nq:2\x11\n";
}

// A small worksheet to append.
const char SMALL[] = ".EQN 0 0 1 10 \n"
                     "y:x+1\x11\n"
                     ".TXT 2 0 1 8 \n"
                     "1,8\n"
                     "appended\n";

// A session: the prefix is typed with all the memory it asks for, then the
// keys with buys refused.
struct Scenario {
    const char *name;
    const char *keys;
    const char *prefix = "";
};

// Two traces over a range, with the four limits typed.
#define TWO_TRACES                                                                                 \
    "x:0,0.2;6.3{Down*2}{Left*20}sin(x),cos(x)@x{Left*7}0{Right*14}6.3"                            \
    "{Up*5}{Left*16}1{Down*4}-1{Down*4}"

const Scenario scenarios[] = {
    {"typing", "abc{Left*2}+d{Enter}{Down*2}(a){Left}x{Enter}{Down*2}"
               "x:2.5{Down*2}f(t):t^2+3*t-sqrt(x){Down*2}"
               "g:f(x)/(1+x)^2{Down*2}g={Down*2}|x-1|!={Down*2}"
               "{Up*4}{End}{Left*3}{Del}{Del}7{Down*4}{Up*2}{Right*2}'{Del}{Down*4}"
               "{Ctrl-Home}{F3}{Down*20}{F4}{Down*2}{F4}{Down*2}"},
    {"loading", "{F5}W{Enter}{Ctrl-End}{Esc}append{Enter}S{Enter}{Ctrl-Home}{Down*2}"},
    {"calculating",
     "{Esc}manual{Enter}{Ctrl-End}{Down*3}k:1;4{Down*2}B[k:k^2+f(k){Down*2}k$B[k={Down*2}"
     "B={Down*2}f(B[2)={Down*2}{Esc}process{Enter}{F9}{Esc}automatic{Enter}",
     "{F5}W{Enter}"},
    {"plots",
     "{Up*6}{Right*8}f{Backspace*40}Grid = 4,2 Size = 8,30 Type = lx{Enter}{Down*10}"
     "{Right*30}{Up*9}x@x{Left*7}0{Right*14}10{Up*5}{Left*16}10{Down*4}0{Down*3}",
     TWO_TRACES},
    {"text", "\"first line of text{Enter}second{Ctrl-X}{Left*4}{Ctrl-X}{Ctrl-F3}"
             "{Down*3}\"into{Ctrl-F4}{Ctrl-F4}{Left*2}{Ctrl-X}{Right}{Ctrl-X}{F3}"
             "{Down*3}{F4}{Down*3}{F4}{Esc}width{Enter}6{Enter}{Up*6}abc def ghi{Down*6}"},
    {"wrapped_text",
     "\"one two three four five six{Esc}width{Enter}10{Enter} seven eight nine ten{Enter}"
     "eleven twelve{Ctrl-Home}{Right*4}{Ctrl-X}{Down*2}{Right*3}{Ctrl-X}{Ctrl-F3}{Down}"
     "{Ctrl-F4}{Del*5}{Backspace*3}{Esc}width{Enter}25{Enter}{Ctrl-F4}{Down*12}"},
    {"arrays", "i:0;120{Down*2}A[i:i^2/7{Down*2}B[i:A[i+sin(i){Down*2}i$B[i={Down*2}"
               "A[60={Down*2}A@i{Left*7}0{Right*14}120{Up*5}{Left*16}2100{Down*4}0{Down*4}"},
    {"text_file",
     "{Down*3}{Right*5}more words here{Ctrl-X}{Down*4}{Ctrl-X}{Ctrl-F3}{Down*2}{Ctrl-F4}"
     "{Esc}width{Enter}12{Enter}{Down*6}{Del*20}{Enter}{Enter}{Esc}width{Enter}30{Enter}"
     "{Ctrl-F4}{Ctrl-F4}{Esc}append{Enter}T{Enter}",
     "{F5}T{Enter}"},
    {"printing", "{Esc}print{Enter}n{Enter}y{Enter}{Enter}",
     "x:3{Down*2}y:x^2{Down*2}y={Down*2}\"words{Down*2}" TWO_TRACES},
    {"units_and_complex_numbers",
     "u:3m{Down*2}v:u/2s{Down*2}v={Down*2}w:u*v+1m^2/s{Down*2}z:sqrt(-4)+1{Down*2}"
     "z^2={Down*2}|z|={Down*2}e^(z*π)={Down*2}"},
    {"commands",
     "{Esc}memory{Enter}{Ctrl-Home}{F10}{F10}{Ctrl-F10}{Ctrl-B}{Ctrl-S}"
     "{Esc}separate{Enter}{Esc}move 20 0{Enter}{Esc}goto 0 0{Enter}"
     "{Esc}erase{Enter}{Down*2}{Esc}unerase{Enter}{Esc}format{Enter}{Enter}{Enter}"
     "{Esc}insertline{Enter}{Esc}deleteline{Enter}{Esc}calculate{Enter}",
     "{F5}W{Enter}"},
    {"printing_on_the_other_printers",
     "{Esc}print{Enter}y{Enter}{Enter}{Esc}print{Enter}n{Enter}n{Enter}y{Enter}{Enter}",
     "{F5}W{Enter}"},
    {"saving", "{F6}OUT{Enter}{Ctrl-End}x:1{Down*2}{F6}{Enter}y{Enter}", "{F5}W{Enter}"},
    {"help", "{F1}{Esc}{F1}a{Esc}{F1}{Esc}{F1}e{PgDn}{Esc}{F1}k{Esc}x:1{Down*2}"},
    {"windows",
     "{F7}y:2{Down*2}x+y={Down*2}{F5}S{Enter}y{Enter}{F8}"
     "{Down*4}z:3{Down*2}{F8}{F3}{Down*2}{F4}{Down*3}{F8}{Down*3}{Esc}append{Enter}W{Enter}"
     "{Ctrl-R}{Esc}redraw{Enter}{F8}{F1}{Esc}{Ctrl-F7}y{Enter}",
     "x:1{Down*2}\"note{Down*2}"},
};

// The keys of a run: the scenario's, then Escape for any question still open.
// Past a limit of extra keys the session is taken to hang.
std::deque<int> keys;
int extra_keys;
int next_key() {
    if (!keys.empty()) {
        int k = keys.front();
        keys.pop_front();
        return k;
    }
    extra_keys++;
    return 27;
}

std::vector<int> parse(const char *script) {
    if (!*script) return {};
    std::vector<MovieKey> parsed;
    std::string error;
    if (!movie_parse(script, &parsed, &error)) ADD_FAILURE() << script << ": " << error;
    std::vector<int> out;
    for (const MovieKey &k : parsed)
        out.push_back(k.key);
    return out;
}

void start() {
    regions_reset();
    help_reset();
    print_reset();
    text_reset();
    qtest::start_program(qtest::WITH_EQUATIONS | qtest::WITH_TEXT);
    plot_install();
    for (int k = 0; k < kind_count(); k++)
        if (kind_row(k).on_start) kind_row(k).on_start();
    set_help_file("qdrl.hlp");
    key_source_machine.source_key = next_key;
}

// The first fault of a run: a broken tree or text body after a key, a refusal
// not reported.
struct Outcome {
    std::string fault;
    uint64_t buys;
    bool refused = false;  // a buy was refused after the prefix
    std::string equations; // the stored form of window 0's equations at the end
};

std::string stored_equations() {
    std::string out;
    for (Region *r = view_document(0).first; r; r = r->next)
        if (r->kind == KIND_EQN && r->body)
            out += qtest::written(
                [r](FILE *f) { equation_write(f, static_cast<EquationControlBlock *>(r->body)); });
    return out;
}

// A text body's lines: as many as it says, linked both ways, each with its
// text inside its buffer.
const char *text_fault(const TextBody *b) {
    if (!b->first_line) return "text body without lines";
    int n = 0;
    const TextLine *prev = nullptr;
    for (const TextLine *l = b->first_line; l; prev = l, l = l->next, n++) {
        if (l->prev != prev) return "text line linked back wrongly";
        if (!l->text) return "text line without its text";
        if (int(strlen(l->text)) >= l->text_cap) return "text longer than its line's buffer";
        if (n > b->last_row) return "more text lines than the body counts";
    }
    return n == b->last_row + 1 ? nullptr : "fewer text lines than the body counts";
}

std::string tree_fault() {
    for (int d = 0; d < 2; d++)
        for (Region *r = view_document(d).first; r; r = r->next) {
            if (!r->body) continue;
            const char *fault = nullptr;
            if (r->kind == KIND_EQN)
                fault = tree_check(static_cast<EquationControlBlock *>(r->body)->root);
            else if (r->kind == KIND_TXT)
                fault = text_fault(static_cast<TextBody *>(r->body));
            if (fault) return fault;
        }
    return "";
}

std::string message_line(int row) {
    return qtest::screen_row(row) + std::string(80, ' ');
}

bool refusal_on_screen() {
    for (int row = 0; row < 25; row++)
        if (message_line(row).find("Memory Allocation Error") != std::string::npos) return true;
    return false;
}

// A refused buy must be reported on a message line at once, or, while a
// print job has the screen, when the job ends.
int unseen_refusals, refusals_in_print;
void look_for_refusal() {
    if (view_state.printing)
        refusals_in_print++;
    else if (!refusal_on_screen())
        unseen_refusals++;
}

// Clears each window as the user would, answering yes to losing the changes;
// the cut buffers of regions and of text, kept for a later paste, are emptied
// too.
void clear_all() {
    for (int v = view_state.split_row ? 1 : 0; v >= 0; v--) {
        keys = {'y', '\r'};
        clear_command(v);
    }
    keys.clear();
    discard_cut();
    text_reset();
}

// How buys are refused in a run: buy number fail_at (and every later one with
// every_after), or, with room set, every buy beyond room more bytes.
struct Refusal {
    uint64_t fail_at;
    bool every_after;
    int64_t room = -1;
};

void play(const std::vector<int> &script, Outcome &out) {
    keys.assign(script.begin(), script.end());
    extra_keys = 0;
    while (!keys.empty() && out.fault.empty()) {
        if (main_loop_cycle()) break;
        if (unseen_refusals) out.fault = "the refusal is not on the screen";
        if (refusals_in_print && !refusal_on_screen())
            out.fault = "a refusal while printing is not told after it";
        refusals_in_print = 0;
        std::string t = tree_fault();
        if (!t.empty()) out.fault = "tree: " + t;
        if (extra_keys > 100) out.fault = "the session waits for keys without end";
    }
}

// Files a session made (a saved worksheet, the printer's output) are removed
// before the next one, so that every run meets the same directory.
std::vector<std::string> inputs = {"qdrl.hlp"};
void remove_outputs() {
    for (const auto &e : fs::directory_iterator(fs::current_path())) {
        std::string name = e.path().filename().string();
        if (std::find(inputs.begin(), inputs.end(), name) == inputs.end()) fs::remove_all(e.path());
    }
}

Outcome run(const Scenario &s, const Refusal &how) {
    remove_outputs();
    start();
    uint32_t in_use = memory_in_use();
    uint32_t total = memory_state.memory_total;
    Outcome out{"", 0, false, ""};
    unseen_refusals = refusals_in_print = 0;
    buy_fault.on_refusal = look_for_refusal;
    play(parse(s.prefix), out);
    if (!out.fault.empty()) out.fault = "in the prefix: " + out.fault;
    uint32_t refusals = memory_state.refusals;
    if (how.room >= 0) {
        uint32_t used = memory_in_use();
        // A total of 0 would mean "not measured yet" to the memory manager.
        memory_state.memory_total = std::max(memory_state.heap_used + uint32_t(how.room), 1u);
        memory_state.memory_free = memory_state.memory_total - used;
    }
    buy_fault_arm(how.fail_at, how.every_after);
    if (out.fault.empty()) play(parse(s.keys), out);
    out.buys = buy_fault.buys;
    out.equations = stored_equations();
    if (getenv("MEMORY_SWEEP_SHOW") && !how.fail_at)
        for (int row = 0; row < 25; row++)
            printf("%2d|%s\n", row, qtest::screen_row(row).c_str());
    buy_fault_disarm();
    if (how.fail_at && buy_fault.refused == 0 && out.fault.empty())
        out.fault = "nothing was refused";
    if (how.room >= 0) {
        uint32_t used = memory_in_use();
        memory_state.memory_total = total;
        memory_state.memory_free = total - used;
    }
    out.refused = memory_state.refusals != refusals;
    clear_all();
    if (getenv("MEMORY_SWEEP_SHOW") && memory_in_use() != in_use) list_blocks();
    if (out.fault.empty() && memory_in_use() != in_use)
        out.fault = "after clear " + std::to_string(memory_in_use()) + " bytes in use, not " +
                    std::to_string(in_use);
    regions_reset();
    return out;
}

// The worksheets, the help file and the printer file of every session live in
// a directory of their own.
struct Sandbox {
    std::string dir;
    fs::path old_cwd;
    void open() {
        setenv("QUADREL_DISPLAY", "none", 1);
        setenv("QUADREL_PACE", "0", 1);
        char tmpl[] = "/tmp/quadrel_sweep_XXXXXX";
        dir = mkdtemp(tmpl);
        old_cwd = fs::current_path();
        fs::current_path(dir);
        fs::copy_file(fs::path(__FILE__).parent_path() / "../../examples/qdrl.hlp", "qdrl.hlp");
        write("W.QDL", SHEET);
        write("S.QDL", SMALL);
        write("T.QDL", text_sheet());
        setenv("QUADREL_PRINTER", (dir + "/PRN").c_str(), 1);
    }
    void close() {
        fs::current_path(old_cwd);
        fs::remove_all(dir);
        regions_reset();
        memory_reset();
    }
    static void write(const char *name, const std::string &text) {
        inputs.push_back(name);
        FILE *f = fopen(name, "wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
};
Sandbox sandbox;

class MemorySweep : public ::testing::TestWithParam<Scenario> {
  protected:
    static void SetUpTestSuite() { sandbox.open(); }
    static void TearDownTestSuite() { sandbox.close(); }
};

// Every N up to this many buys; beyond it a dense sample of this many points
// (all of the first few hundred, then an even spread).
constexpr uint64_t FULL_SWEEP = 6000;

std::vector<uint64_t> points(uint64_t total) {
    std::vector<uint64_t> out;
    if (total <= FULL_SWEEP) {
        for (uint64_t n = 1; n <= total; n++)
            out.push_back(n);
        return out;
    }
    for (uint64_t n = 1; n <= 500; n++)
        out.push_back(n);
    for (uint64_t i = 0; i < FULL_SWEEP - 500; i++)
        out.push_back(501 + i * (total - 501) / (FULL_SWEEP - 501));
    return out;
}

TEST_P(MemorySweep, EveryRefusedBuyIsSurvived) {
    const Scenario &s = GetParam();
    Outcome clean = run(s, {0, false});
    ASSERT_EQ(clean.fault, "") << "without a refusal";
    ASSERT_GT(clean.buys, 0u);
    std::vector<uint64_t> ns = points(clean.buys);
    if (getenv("MEMORY_SWEEP_AT")) ns = {strtoull(getenv("MEMORY_SWEEP_AT"), nullptr, 10)};
    int failures = 0;
    for (bool every_after : {false, true}) {
        for (size_t i = 0; i < ns.size(); i++) {
            Outcome o = run(s, {ns[i], every_after});
            if (!o.fault.empty() && failures++ < 10)
                ADD_FAILURE() << s.name << ": buy " << ns[i] << (every_after ? " and after" : "")
                              << " refused: " << o.fault;
        }
    }
    EXPECT_EQ(failures, 0) << s.name << ": " << clean.buys << " buys";
    printf("%s: %llu buys, %zu points swept\n", s.name, (unsigned long long)clean.buys, ns.size());
}

INSTANTIATE_TEST_SUITE_P(Scenarios, MemorySweep, ::testing::ValuesIn(scenarios),
                         [](const ::testing::TestParamInfo<Scenario> &info) {
                             return std::string(info.param.name);
                         });

// Sessions that ran out of memory in the field, replayed with the budget set
// so that only so many bytes are left when the keys come: every figure from
// none to a little more than the keys need.
class MemoryBudget : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { sandbox.open(); }
    static void TearDownTestSuite() { sandbox.close(); }
    // Runs s with each room from 0 to most bytes left, in steps; buys must
    // have been refused at some of them, and none at the largest.
    static void sweep_rooms(const Scenario &s, int most, int step) {
        int failures = 0, refused = 0;
        for (int room = 0; room <= most; room += step) {
            Outcome o = run(s, {0, false, room});
            refused += o.refused;
            if (room == most) {
                EXPECT_FALSE(o.refused) << s.name << ": give it more room";
            }
            if (!o.fault.empty() && failures++ < 5)
                ADD_FAILURE() << s.name << ": " << room << " bytes left: " << o.fault;
        }
        EXPECT_GT(refused, 0) << s.name << ": no buy was refused";
        EXPECT_EQ(failures, 0) << s.name;
    }
};

// A key whose edit cannot get its memory leaves the equation as it was: with
// any room the stored equation is the one before the key or the one after it.
TEST_F(MemoryBudget, AnEditIsMadeWhollyOrNotAtAll) {
    const Scenario cases[] = {
        {"an operator splits a name", "+", "abc{Left*2}"},
        {"an operator after a name", "*", "ab+c"},
        {"a name typed into a placeholder", "x", "(a){Left}"},
        {"a name typed after an operator", "y", "a+"},
        {"parentheses taken away", "{Del}", "(a+b){Left*5}"},
        {"an operator deleted", "{Del}", "a+b{Left*2}"},
        {"a group opened after a name", "(", "sin"},
        {"a group closed", ")", "sin(x"},
    };
    for (const Scenario &s : cases) {
        std::string before = run({s.name, "", s.prefix}, {0, false}).equations;
        std::string after = run(s, {0, false}).equations;
        ASSERT_NE(before, after) << s.name;
        for (int room = 0; room <= 1600; room += 4) {
            Outcome o = run(s, {0, false, room});
            if (o.equations != before && o.equations != after) {
                ADD_FAILURE() << s.name << ", " << room << " bytes left: " << o.equations
                              << " is neither " << before << " nor " << after;
                break;
            }
        }
    }
}

TEST_F(MemoryBudget, EditsNearAFullBudget) {
    const Scenario cases[] = {
        {"an operator splits a name", "+", "abc{Left*2}"},
        {"an operator splits a name before the cursor", "{Ins}*", "abc{Left*2}"},
        {"a name typed into a placeholder", "x", "(a){Left}"},
        {"a name typed after an operator", "y", "a+"},
        {"parentheses taken away", "{Del}", "(a+b){Left*5}"},
        {"a function applied", "(x)", "sin"},
    };
    for (const Scenario &s : cases)
        sweep_rooms(s, 1600, 2);
}

TEST_F(MemoryBudget, LoadingAFunctionApplicationNearAFullBudget) {
    Sandbox::write("L.QDL", ".EQN 0 0 1 40 \nalpha+sin(beta)*gamma:=delta(x)\x11\n");
    sweep_rooms({"loading", "{F5}L{Enter}"}, 4000, 2);
}

// A worksheet of 2,000 equations like the one that crashed while
// "process" ran out of memory: definitions, evaluations and their results.
std::string large_worksheet(int groups) {
    std::string w;
    char line[160];
    for (int g = 0; g < groups; g++) {
        int n = g * 4;
        snprintf(line, sizeof line,
                 ".EQN 2 0 1 20 \na%d:%d.5\x11\n.EQN 2 30 1 20 \nb%d:a%d^2+sin(a%d)\x11\n"
                 ".EQN 2 -30 1 20 \nb%d=\x11\n.EQN 2 30 1 20 \nc%d:(a%d+b%d)/3\x11\n",
                 n, n, n + 1, n, n, n + 1, n + 3, n, n + 1);
        w += line;
    }
    return w;
}

// Lines of bytes of every value where the equations are, as in a damaged file.
std::string garbled_worksheet(int equations) {
    std::string w;
    uint32_t seed = 12345;
    for (int e = 0; e < equations; e++) {
        w += ".EQN 1 0 1 5 \n";
        for (int i = 0; i < 150; i++) {
            seed = seed * 1103515245u + 12345u;
            char c = char(seed >> 16);
            if (c == '\n' || c == '\x11') c = 'q';
            w += c;
        }
        w += "\x11\n";
    }
    return w;
}

TEST_F(MemoryBudget, ProcessRunsOutOfMemoryOnALargeWorksheet) {
    Sandbox::write("BIG.QDL", large_worksheet(500));
    Scenario s{"process", "{Esc}process{Enter}{F9}", "{Esc}manual{Enter}{F5}BIG{Enter}"};
    for (int room : {0, 64, 600, 5000, 20000, 60000}) {
        Outcome o = run(s, {0, false, room});
        EXPECT_EQ(o.fault, "") << room << " bytes left";
        if (room <= 600) {
            EXPECT_TRUE(o.refused) << room;
        }
    }
}

TEST_F(MemoryBudget, LoadingADamagedWorksheetFillsTheBudget) {
    Sandbox::write("BAD.QDL", garbled_worksheet(600));
    Scenario s{"garbled", "{F5}BAD{Enter}{Ctrl-End}{Ctrl-Home}"};
    for (int room : {0, 300, 4000, 30000}) {
        Outcome o = run(s, {0, false, room});
        EXPECT_EQ(o.fault, "") << room << " bytes left";
        EXPECT_TRUE(o.refused) << room;
    }
}

} // namespace
