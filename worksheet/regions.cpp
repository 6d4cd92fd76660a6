// Regions and documents. A document keeps its regions sorted by (top, left);
// each stored box is relative to the top-left of the region before it (the
// first one is absolute), so moving one stored box moves that region and all
// after it. That is how lines are inserted and regions pushed apart in O(1).
// The cached absolute boxes of first, last and current are kept right by every
// operation here; a walk's cursor derives the absolute box of each step from
// the one it starts at.
#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "aids/key_source.h"
#include "ui/viewport.h"
#include "ui/window.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"
#include "worksheet/report.h"

RegionState region_state;

// Every region not yet freed, and the region of each body: what a body's
// region or a region's liveness is found from in O(1), however long the
// documents are.
static std::unordered_set<const Region *> live_regions;
static std::unordered_map<const void *, Region *> region_by_body;

static void forget_body(Region *r) {
    if (!r->body) return;
    auto it = region_by_body.find(r->body);
    if (it != region_by_body.end() && it->second == r) region_by_body.erase(it);
}

static void note_body(Region *r) {
    if (r->body) region_by_body[r->body] = r;
}

Region *region_of_body(const void *body) {
    if (!body) return nullptr;
    auto it = region_by_body.find(body);
    return it == region_by_body.end() || it->second->body != body ? nullptr : it->second;
}

bool region_in_document(const Document &D, const Region *r) {
    return r && live_regions.count(r) && r->owner == &D;
}

static void shift_rows(Box *b, int drow) {
    offset_box(drow, 0, b, b);
}

void regions_reset() {
    region_state.generation++;
    for (Document &D : region_state.documents)
        clear_document(D);
    discard_cut();
}

// Walking -------------------------------------------------------------------

RegionCursor first_region(const Document &D) {
    return RegionCursor{D.first, D.first_box};
}

RegionCursor last_region(const Document &D) {
    return RegionCursor{D.last, D.last_box};
}

int advance(RegionCursor &c) {
    if (!c.region || !c.region->next) return 1;
    Region *n = c.region->next;
    offset_box(c.box.top, c.box.left, &n->box, &c.box);
    c.region = n;
    return 0;
}

int step_back(RegionCursor &c) {
    if (!c.region || !c.region->prev) return 1;
    Region *p = c.region->prev;
    Box b;
    b.top = c.box.top - c.region->box.top;
    b.left = c.box.left - c.region->box.left;
    b.bottom = b.top + p->box.bottom - p->box.top;
    b.right = b.left + p->box.right - p->box.left;
    c.region = p;
    c.box = b;
    return 0;
}

// Where region_near_row last ended in each document, and the counters that
// say whether the lists and places are as they were then: while they are,
// that region still starts there, and a walk to a row near it (every redraw
// in the middle of a long worksheet) starts from it instead of from the
// first or the last region.
struct WalkMark {
    const Document *doc;
    RegionCursor at;
    uint32_t generation, moves;
};
static WalkMark walk_marks[3];

static bool walk_mark_holds(const WalkMark &m) {
    return m.at.region && m.generation == region_state.generation &&
           m.moves == region_state.moves && m.at.region->owner == m.doc;
}

static WalkMark &walk_mark_of(const Document &D) {
    WalkMark *spare = &walk_marks[0];
    for (WalkMark &m : walk_marks) {
        if (m.doc == &D) return m;
        if (!walk_mark_holds(m)) spare = &m;
    }
    *spare = WalkMark{&D, RegionCursor{}, 0, 0};
    return *spare;
}

RegionCursor region_near_row(const Document &D, int row) {
    if (!D.first) return RegionCursor{};
    long target = long(row) - D.tallest + 1; // regions starting above it end above row
    // From the first or the last region, whose boxes every edit keeps, or
    // from the mark when it is nearer.
    long from_first = target - D.first_box.top, from_last = long(D.last_box.top) - target;
    WalkMark &mark = walk_mark_of(D);
    long from_mark = walk_mark_holds(mark) ? labs(target - mark.at.box.top) : LONG_MAX;
    RegionCursor c = from_mark < from_first && from_mark < from_last
                         ? region_at(mark.at.region, &mark.at.box)
                     : from_first <= from_last ? first_region(D)
                                               : last_region(D);
    while (c.box.top >= target && step_back(c) == 0) {
    }
    while (c.box.top < target && c.region->next && c.box.top + c.region->next->box.top < target)
        advance(c);
    mark = WalkMark{&D, c, region_state.generation, region_state.moves};
    return c;
}

RegionCursor region_at(Region *r, const Box *at) {
    RegionCursor c{r, {}};
    c.box.top = at->top;
    c.box.left = at->left;
    c.box.bottom = int16_t(at->top + r->box.bottom - r->box.top);
    c.box.right = int16_t(at->left + r->box.right - r->box.left);
    return c;
}

// Grows the document's bound on region heights to cover box b.
static void note_height(Document &D, const Box &b) {
    if (b.bottom - b.top + 1 > D.tallest) D.tallest = b.bottom - b.top + 1;
}

// Four walks go a step each in turn, forwards and backwards from the current
// region and inwards from the first and the last, so that a region k regions
// from any of them is found in about 4k steps: leaving the region before the
// one End went to, or going back to the first, costs what it moves, not what
// the worksheet holds. For a region not in the document every walk ends and
// the last region is given, as a walk to the end gave it.
RegionCursor find_region(const Document &D, Region *r) {
    RegionCursor w[4] = {current_of(D), current_of(D), first_region(D), last_region(D)};
    for (bool walking = true; walking;) {
        walking = false;
        for (int i = 0; i < 4; i++) {
            if (!w[i].region) continue;
            if (w[i].region == r) return w[i];
            walking = true;
            if ((i == 0 || i == 2 ? advance(w[i]) : step_back(w[i])) != 0) w[i].region = nullptr;
        }
    }
    return last_region(D);
}

void seek_region(Document &D, Region *r) {
    if (r) make_current(D, find_region(D, r));
}

void make_current(Document &D, const RegionCursor &c) {
    D.current = c.region;
    D.current_box = c.box;
}

RegionCursor current_of(const Document &D) {
    return RegionCursor{D.current, D.current_box};
}

Box *current_box_of(Document &D) {
    return D.current ? &D.current_box : nullptr;
}
int current_kind_of(Document &D) {
    return D.current ? D.current->kind : NO_REGION;
}
void *current_body_of(Document &D) {
    return D.current ? D.current->body : nullptr;
}
Region *current_region_of(Document &D) {
    return D.current;
}
bool document_empty(const Document &D) {
    return D.first == nullptr;
}

// Regions -------------------------------------------------------------------

Region *new_region(const Box *box, int kind, void *body) {
    Region *r = buy_record<Region>(REGION_CHARGE);
    if (!r) return nullptr;
    r->box = *box;
    r->kind = static_cast<int16_t>(kind);
    r->body = body;
    r->next = r->prev = nullptr;
    r->owner = nullptr;
    live_regions.insert(r);
    note_body(r);
    return r;
}

static void make_only_region(Document &D, Region *r, const Box *box) {
    region_state.generation++;
    r->next = r->prev = nullptr;
    r->box = *box;
    r->owner = &D;
    note_height(D, *box);
    D.first = D.last = D.current = r;
    D.first_box = D.last_box = D.current_box = *box;
}

void append_region(Document &D, const Box *box, int kind, void *body) {
    region_state.generation++;
    Region *r = new_region(box, kind, body);
    if (!r) return;
    if (!D.first) {
        make_only_region(D, r, box);
        return;
    }
    note_height(D, *box);
    r->owner = &D;
    r->prev = D.last;
    D.last->next = r;
    offset_box(D.last_box.top, D.last_box.left, box, &D.last_box);
    D.last = r;
    D.current = r;
    D.current_box = D.last_box;
}

void insert_region_sorted(Document &D, Region *r) {
    region_state.generation++;
    Box b = r->box;
    note_height(D, b);
    if (!D.first) {
        make_only_region(D, r, &b);
        return;
    }
    r->owner = &D;
    // The walk back from the last region to the one r goes after leaves that
    // one current (the first region when r goes in front).
    RegionCursor c = last_region(D);
    while (!box_precedes(&c.box, &b))
        if (step_back(c) != 0) break;
    make_current(D, c);
    if (box_precedes(&c.box, &b)) {
        Region *p = c.region;
        r->next = p->next;
        r->prev = p;
        p->next = r;
        offset_box(-c.box.top, -c.box.left, &b, &r->box);
        if (r->next) {
            r->next->prev = r;
            offset_box(-r->box.top, -r->box.left, &r->next->box, &r->next->box);
        } else {
            D.last = r;
            D.last_box = b;
        }
        return;
    }
    // In front of everything (also when the top-left equals the first's).
    r->prev = nullptr;
    r->next = D.first;
    D.first->prev = r;
    offset_box(-b.top, -b.left, &D.first->box, &D.first->box);
    D.first = r;
    D.first_box = b;
    r->box = b;
}

void create_region(Document &D, const Box *box, int kind, void *body) {
    Region *r = new_region(box, kind, body);
    if (r) insert_region_sorted(D, r);
}

void create_region_at_cursor(int kind) {
    int row = cursor_row(), col = cursor_col();
    Box b = {static_cast<int16_t>(row), static_cast<int16_t>(col), static_cast<int16_t>(row),
             static_cast<int16_t>(col)};
    create_region(view_document(-1), &b, kind, nullptr);
}

Region *unlink_current(Document &D) {
    region_state.generation++;
    Region *x = D.current;
    if (!x) return nullptr;
    x->owner = nullptr;
    if (x == D.first && x == D.last) {
        memset(&D, 0, sizeof D);
        return x;
    }
    // The region after x becomes current (the one before it when x is last).
    RegionCursor c = current_of(D);
    if (x == D.first) {
        advance(c);
        D.first = x->next;
        D.first_box = c.box;
    } else if (x == D.last) {
        step_back(c);
        D.last = x->prev;
        D.last_box = c.box;
    } else {
        advance(c);
    }
    make_current(D, c);
    if (x->prev) x->prev->next = x->next;
    if (x->next) {
        offset_box(x->box.top, x->box.left, &x->next->box, &x->next->box);
        x->next->prev = x->prev;
    }
    return x;
}

void free_region(Region *r) {
    region_state.generation++;
    if (!r) return;
    forget_body(r);
    live_regions.erase(r);
    RegionKind &k = kind_row(r->kind);
    if (r->body && k.free_body) k.free_body(r->body);
    sell_record(r, REGION_CHARGE);
}

void delete_current(Document &D) {
    free_region(unlink_current(D));
}

void clear_document(Document &D) {
    region_state.generation++;
    while (D.first) {
        make_current(D, first_region(D));
        delete_current(D);
    }
    memset(&D, 0, sizeof D);
}

void set_region_body(Region *r, void *body, int rows, int cols) {
    Document &D = view_document(-1);
    seek_region(D, r);
    if (!D.current || (r && D.current != r)) return; // not in this document
    Region *c = D.current;
    if (c->body != body) {
        region_state.generation++; // a resize alone changes no list
        forget_body(c);
        c->body = body;
        note_body(c);
    }
    if (!body) {
        delete_current(D);
        return;
    }
    int old_rows = D.current_box.bottom - D.current_box.top + 1;
    int old_cols = D.current_box.right - D.current_box.left + 1;
    // A box ends by the last row and column (16-bit fields): a body larger
    // than the room left there has its box held at the end, never wrapped.
    if (rows > MAX_POSITION - D.current_box.top + 1) rows = MAX_POSITION - D.current_box.top + 1;
    if (cols > MAX_POSITION - D.current_box.left + 1) cols = MAX_POSITION - D.current_box.left + 1;
    c->box.bottom = c->box.top + rows - 1;
    c->box.right = c->box.left + cols - 1;
    D.current_box.bottom = D.current_box.top + rows - 1;
    D.current_box.right = D.current_box.left + cols - 1;
    note_height(D, D.current_box);
    if (c == D.first) D.first_box = D.current_box;
    if (c == D.last) D.last_box = D.current_box;
    grow_viewport(rows - old_rows, cols - old_cols);
}

// Cut and paste -------------------------------------------------------------

void cut_current_region() {
    Document &D = view_document(-1);
    if (!D.current) return; // keep the old cut
    mark_modified();
    discard_cut();
    region_state.cut_buffer = unlink_current(D);
}

int paste_at_cursor() {
    Region *r = region_state.cut_buffer;
    if (!r) return NO_REGION;
    mark_modified();
    Document &D = view_document(-1);
    Box b = r->box;
    offset_box(cursor_row() - b.top, cursor_col() - b.left, &b, &b);
    r->box = b;
    region_state.cut_buffer = nullptr;
    insert_region_sorted(D, r);

    // A fresh copy stays in the cut buffer so the region can be pasted again.
    Region *copy = new_region(&b, r->kind, nullptr);
    if (copy) {
        RegionKind &k = kind_row(r->kind);
        if (k.copy_body && r->body) {
            copy->body = k.copy_body(r->body);
            note_body(copy);
        }
        region_state.cut_buffer = copy;
    }
    return r->kind;
}

void discard_cut() {
    free_region(region_state.cut_buffer);
    region_state.cut_buffer = nullptr;
}

// Whole-document edits ------------------------------------------------------

// Moves region r (and so every region after it) down by drow rows. separate
// never moves the first region: K moves only below a region before it, and
// other regions only when they come after K.
static void move_down(Document &D, Region *r, int drow) {
    assert(r != D.first);
    region_state.moves++;
    shift_rows(&r->box, drow);
    shift_rows(&D.last_box, drow);
}

// Pushes apart the regions that overlap the current region K. A region met
// before K in the list (it starts above K, or at K's very cell) stays and K
// goes below it; a region after K goes below K. Moving a region also moves
// every region after it, so the order of the list never changes.
void separate_regions(int view) {
    Document &D = view_document(view);
    Region *k = D.current;
    if (!k) return;
    Box kb = D.current_box;
    int count = 0;
    bool passed_k = false;
    RegionCursor s = first_region(D);
    for (;;) {
        Region *r = s.region;
        if (s.box.top > kb.bottom) break;
        if (r == k) {
            passed_k = true;
        } else if (boxes_overlap(&s.box, &kb)) {
            count++;
            if (!passed_k) {
                int drow = s.box.bottom - kb.top + 1;
                move_down(D, k, drow);
                shift_rows(&kb, drow);
            } else {
                int drow = kb.bottom - s.box.top + 1;
                move_down(D, r, drow);
                shift_rows(&s.box, drow);
            }
        }
        if (advance(s) != 0) break;
    }
    D.current_box = kb; // K is still current, and may have moved
    if (count) {
        // Regions moved: the worksheet is no longer the file it came from.
        mark_modified();
        clear_and_redraw_view(view); // drawing walks the document
    }
    seek_region(D, k);
}

void shift_regions_below(int delta) {
    Document &D = view_document(-1);
    if (!D.first) return;
    int row = cursor_row();
    // The first region at or below the cursor row becomes current: it is the
    // one whose stored box moves (the last region when every one is above).
    RegionCursor c = first_region(D);
    while (c.box.top < row && advance(c) == 0) {
    }
    make_current(D, c);
    if (c.box.top < row) return;
    Region *f = c.region;
    // Deleting a line never pushes a region above the page, where no cursor
    // could reach it again.
    if (c.box.top + delta < 0) return;
    // Nor past the last row a box can hold: the region reaching lowest of
    // those that would move (found only when the bound on heights says one
    // might pass it).
    if (delta > 0 && D.last_box.top + D.tallest - 1 + delta > MAX_POSITION) {
        int lowest = c.box.bottom;
        for (RegionCursor w = c; advance(w) == 0;)
            if (w.box.bottom > lowest) lowest = w.box.bottom;
        if (lowest + delta > MAX_POSITION) {
            speaker_click();
            report_message(LINE_PAST_LAST_ROW);
            return;
        }
    }
    mark_modified(); // the regions below moved
    region_state.moves++;
    shift_rows(&f->box, delta);
    shift_rows(&D.current_box, delta);
    shift_rows(&D.last_box, delta);
    if (f == D.first) shift_rows(&D.first_box, delta);
    clear_and_redraw_view(-1);
}
