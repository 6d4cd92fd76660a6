// Shared set-up of the in-process tests, the fuzz targets and the benchmarks:
// starting a clean program (every subsystem's state emptied, an EGA screen and
// the first window open), building and placing equation trees, handing keys to
// the equation under the cursor the way the main loop does, reading a stored
// worksheet from bytes and collecting the text on the screen. Nothing here
// depends on the test framework, so a fuzz target or a benchmark can use it
// as well as a fixture.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/tree_builders.h"

struct Document;
struct EquationControlBlock;
struct ExprNode;

namespace qtest {

// The kinds a clean start registers beyond the empty worksheet, screen and
// window. Every start empties the state of every subsystem (program_reset).
enum StartPart : unsigned {
    WITH_EQUATIONS = 1u << 0, // the equation kind in its row
    WITH_TEXT = 1u << 1,      // the text kind in its row
};

// Empties every subsystem through program_reset (the worksheet and kinds
// first, so that whatever they still hold is sold before the memory budget
// starts afresh) and the machine (platform_reset); registers the kinds asked
// for and calls install for a test's own kinds; starts the screen on the
// adapter given (EGA unless a caller asks for another) and opens the first
// window.
void start_program(unsigned parts, void (*install)() = nullptr, int adapter = 1 /* ADAPTER_EGA */);

// Empties the calculation's state: values, display settings, the evaluator,
// the ranges and the calculation control.
void reset_calculation();

// A new equation with the given top node, marked changed, placed as an EQN
// region of document 0 at (row, 0), one row high and width + 1 columns wide.
EquationControlBlock *place_equation(ExprNode *top, int row, int width);

// Hands one key to the equation region under the worksheet cursor of window
// 0, as the main loop does: a key in free space first creates a one-cell EQN
// region and announces it with the enter key. False when no equation region
// could be made there.
bool key_to_equation(int key);

// Reads every record of a stored worksheet held in memory into document D,
// below what is there. 0 on success, 1 when the bytes cannot be opened.
int read_worksheet(Document &D, const void *data, size_t size);

// What a writer puts into a file, as a string.
std::string written(const std::function<void(FILE *)> &write);

// A kind's body writer run once cleanly, then once with each of the file
// operations of the clean run failing in turn: what each run returned and
// how many operations it tried. A writer that passes every failure on and
// stops there gives {0, n} then {1, 1}, {1, 2} ... {1, n}.
struct WriteRun {
    int result;
    long operations;
    bool operator==(const WriteRun &) const = default;
};
inline std::ostream &operator<<(std::ostream &o, const WriteRun &r) {
    return o << "{" << r.result << ", " << r.operations << "}";
}
std::vector<WriteRun> write_with_each_failure(int (*write_body)(FILE *, void *), void *body);

// A screen text row as characters, trailing blanks removed.
std::string screen_row(int row);

// Starts the program once per process as a headless run does (the real
// platform, the program's own memory budget, no movie pacing), with the
// equation kind and the first window; later calls do nothing. For benchmarks
// and fuzz targets that keep one program for many runs.
void start_headless_program_once();

// Keys for the prompts: the key source hands these out in order and then
// Escape, so that no prompt waits for a key that will never come. enters
// counts the Enter keys handed out (answers given).
struct ScriptedKeys {
    std::deque<int> keys;
    int enters;
};
extern ScriptedKeys scripted;
// Empties the queue and makes it the key source's source of keys.
void use_scripted_keys();
} // namespace qtest
