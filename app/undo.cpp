// Undo and redo: each window keeps the states of its worksheet before the
// steps it took, newest last, and the states undone since, for redo.
//
// A state is the document as a save writes it (write_records into memory),
// so putting one back is reading those records as a load does: what comes
// back is what a save and a load of the worksheet would give, byte for byte
// when saved again. The bytes live on the ordinary heap, never in the
// worksheet's memory budget, and a history is bounded in steps and bytes.
//
// A step is opened before the change it may make and judged when the next
// one opens (or undo is asked for): one that changed nothing (no region was
// changed, moved, added or removed) is dropped, so undo never "undoes"
// nothing, and only a step that changed something drops the redo states.
#include "app/undo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "aids/key_source.h"
#include "app/file_commands.h"
#include "eval/numbers.h"
#include "ui/message_line.h"
#include "ui/window.h"
#include "worksheet/document.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"

namespace {

struct State {
    std::string records; // the worksheet as a save writes it
    char name[sizeof(View::name)];
    int16_t cursor_row, cursor_col; // the worksheet cursor
    int16_t top, left;              // the window's place on the worksheet
    LoadLoss loss;                  // what the load behind the worksheet lost
    DisplaySettings settings;       // the number formats ("format" is a step)
    // The step changed the window's name (a load, a clear): putting the state
    // back gives back its name and its load's losses too. A save under a new
    // name is no step, and undo keeps the name it gave.
    bool renames;
};

struct History {
    std::deque<State> undo, redo;
    size_t bytes;
};

// The step opened last and not yet judged: the counters that tell whether
// anything changed since it opened, and the region a run of typed keys goes
// to (a key for another region, or the cursor leaving it, ends the run). A
// run that rubbed its region out goes on where the cursor stays: the next
// key there makes the region again.
struct OpenStep {
    bool open;
    int view;
    uint32_t edits, moves, generation;
    bool typing;
    const Region *region;
    int16_t row, col; // the cursor after the run's last key
    bool typed;       // a key of the run came in this cycle of the main loop
};

struct UndoState {
    History windows[2];
    OpenStep step;
};
UndoState undo_state;

int window_of(int v) {
    return v < 0 ? current_view() : v;
}

size_t state_bytes(const State &s) {
    return sizeof(State) + s.records.size();
}

// The state of window v now, or false when its records could not be written.
bool take_state(int v, State *s) {
    char *data = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&data, &size);
    if (!f) return false;
    // Writing a body may buy and sell scratch memory; the console's
    // allocation trace is about the user's own work.
    memory_state.trace_paused++;
    int failed = write_records(view_document(v), f);
    memory_state.trace_paused--;
    if (fclose(f) != 0) failed = 1;
    if (!failed) s->records.assign(data, size);
    free(data);
    if (failed) return false;
    const View *w = view_of(v);
    memcpy(s->name, w->name, sizeof s->name);
    s->cursor_row = w->cursor_row;
    s->cursor_col = w->cursor_col;
    s->top = w->visible_box.top;
    s->left = w->visible_box.left;
    s->loss = load_loss(view_document(v));
    s->settings = display_settings;
    s->renames = false;
    return true;
}

// The oldest states go first; the newest is kept whatever its size.
void trim(History &h, std::deque<State> &list) {
    while (list.size() > 1 && (list.size() > size_t(UNDO_STEPS_MAX) || h.bytes > UNDO_BYTES_MAX)) {
        h.bytes -= state_bytes(list.front());
        list.pop_front();
    }
}

// With trimmed false the list may hold one state over its bounds: the state
// of a step still open, which is trimmed for when the step turns out to
// change something.
void push_state(History &h, std::deque<State> &to, State &&s, bool trimmed = true) {
    h.bytes += state_bytes(s);
    to.push_back(std::move(s));
    if (trimmed) trim(h, to);
}

State pop_state(History &h, std::deque<State> &from) {
    State s = std::move(from.back());
    from.pop_back();
    h.bytes -= state_bytes(s);
    return s;
}

void drop_redo(History &h) {
    while (!h.redo.empty())
        pop_state(h, h.redo);
}

bool same_settings(const DisplaySettings &a, const DisplaySettings &b) {
    return a.rx == b.rx && a.cx == b.cx && a.im[0] == b.im[0] && a.exp == b.exp && a.z == b.z &&
           a.pre == b.pre;
}

// Against the state kept when the step opened.
bool changed_since_open(const OpenStep &s, const State &before) {
    return view_state.edits[s.view] != s.edits || region_state.moves != s.moves ||
           region_state.generation != s.generation ||
           !same_settings(display_settings, before.settings);
}

// Judges the open step: kept (and the redo states dropped) when it changed
// the worksheet, else forgotten.
void close_step() {
    OpenStep &s = undo_state.step;
    if (!s.open) return;
    s.open = false;
    History &h = undo_state.windows[s.view];
    if (h.undo.empty()) return; // its state was dropped for room
    State &before = h.undo.back();
    before.renames = strcmp(before.name, view_of(s.view)->name) != 0;
    if (changed_since_open(s, before) || before.renames) {
        drop_redo(h);
        trim(h, h.undo);
    } else {
        pop_state(h, h.undo);
    }
}

void open_step(int v, bool typing, const Region *r) {
    close_step();
    State s;
    if (!take_state(v, &s)) return; // no history for a step it cannot keep
    History &h = undo_state.windows[v];
    // A step that changes nothing is dropped when it closes: until then it
    // must not push the oldest step out of a full history.
    push_state(h, h.undo, std::move(s), false);
    OpenStep &o = undo_state.step;
    o = OpenStep{};
    o.open = true;
    o.view = v;
    o.edits = view_state.edits[v];
    o.moves = region_state.moves;
    o.generation = region_state.generation;
    o.typing = typing;
    o.region = r;
    o.row = view_of(v)->cursor_row;
    o.col = view_of(v)->cursor_col;
}

// Puts state s back into window v: its records read as a load reads them,
// its name, cursor and place; the window counts as changed.
void put_back(int v, const State &s) {
    clear_document(view_document(v));
    if (!s.records.empty()) {
        FILE *f = fmemopen(const_cast<char *>(s.records.data()), s.records.size(), "r");
        if (f) {
            LoadLoss loss{};
            read_records(view_document(v), f, 0, 0, &loss);
            fclose(f);
            show_loss(v, loss);
        }
    }
    display_settings = s.settings;
    View *w = view_of(v);
    if (s.renames) {
        restore_load_loss(view_document(v), s.loss);
        memcpy(w->name, s.name, sizeof w->name);
    }
    w->saved = 0;
    view_state.edits[v]++;
    offset_box(s.top - w->visible_box.top, s.left - w->visible_box.left, &w->visible_box,
               &w->visible_box);
    w->cursor_row = s.cursor_row;
    w->cursor_col = s.cursor_col;
    redraw_screen();
}

// Moves the newest state of one list into the window, keeping the window's
// present state on the other list.
void step_between(std::deque<State> &from, std::deque<State> &to, const char *none) {
    int v = current_view();
    History &h = undo_state.windows[v];
    if (from.empty()) {
        speaker_click();
        show_message(v, none);
        return;
    }
    State now;
    if (!take_state(v, &now)) {
        speaker_click();
        show_message(v, none);
        return;
    }
    State back = pop_state(h, from);
    now.renames = back.renames;
    push_state(h, to, std::move(now));
    put_back(v, back);
}

} // namespace

void undo_before_command(int v) {
    open_step(window_of(v), false, nullptr);
}

static bool cursor_moved(const OpenStep &s) {
    const View *w = view_of(s.view);
    return w->cursor_row != s.row || w->cursor_col != s.col;
}

void undo_before_typing(int v, const Region *r) {
    v = window_of(v);
    OpenStep &s = undo_state.step;
    bool goes_on = s.open && s.typing && s.view == v && s.region == r && (r || !cursor_moved(s));
    if (!goes_on) open_step(v, true, r);
    s.typed = s.open;
}

void undo_typing_in(const Region *r) {
    OpenStep &s = undo_state.step;
    if (s.open && s.typing) s.region = r;
}

void undo_cursor_on(const Region *r) {
    OpenStep &s = undo_state.step;
    bool typed = s.typed;
    s.typed = false;
    if (!s.open || !s.typing) return;
    bool same = s.view == current_view() && (r == s.region || (typed && !r));
    if (!same || (!r && !typed && cursor_moved(s))) {
        s.typing = false;
        return;
    }
    const View *w = view_of(s.view);
    s.region = r;
    s.row = w->cursor_row;
    s.col = w->cursor_col;
}

void undo_end_step() {
    close_step();
}

void undo_command() {
    close_step();
    History &h = undo_state.windows[current_view()];
    step_between(h.undo, h.redo, NOTHING_TO_UNDO);
}

void redo_command() {
    close_step();
    History &h = undo_state.windows[current_view()];
    step_between(h.redo, h.undo, NOTHING_TO_REDO);
}

void undo_forget(int v) {
    History &h = undo_state.windows[v];
    h.undo.clear();
    h.redo.clear();
    h.bytes = 0;
    if (undo_state.step.view == v) undo_state.step.open = false;
}

void undo_reset() {
    undo_forget(0);
    undo_forget(1);
    undo_state.step = OpenStep{};
}

int undo_steps(int v) {
    return int(undo_state.windows[v].undo.size());
}
int redo_steps(int v) {
    return int(undo_state.windows[v].redo.size());
}
size_t undo_bytes() {
    return undo_state.windows[0].bytes + undo_state.windows[1].bytes;
}
