// Regions, documents and the region-kind table. A document holds its regions in
// (top row, left column) order; each region's box is stored relative to the
// top-left of the region before it, so inserting a line or pushing regions
// apart touches one stored box. A walk is a cursor its caller owns (a region
// and its absolute box), so each step is O(1) and walking changes nothing in
// the document.
#pragma once
#include <cstdint>
#include <cstdio>

#include "ui/box.h"

// The last row and column a worksheet can hold: every position is a 16-bit
// field of a box.
constexpr int MAX_POSITION = 32767;
// Inserting a line that would push a region past MAX_POSITION is refused.
inline constexpr const char *LINE_PAST_LAST_ROW = "Past row 32767: no line inserted.";

struct Document;
struct Region {
    Region *next;
    Region *prev;
    Box box; // relative to the previous region's top-left; absolute for the first
    int16_t kind;
    void *body;
    // The document whose list holds the region (null while it is in none: the
    // cut buffer, a region just made), kept by every list operation.
    Document *owner;
};
constexpr uint32_t REGION_CHARGE = 22;

// A place in a walk over a document: a region and its absolute box (region
// null: the document is empty). A cursor stays right while the document's
// lists and places do not change.
struct RegionCursor {
    Region *region;
    Box box;
};

struct Document {
    Region *first, *last;
    Box first_box, last_box;
    // The region the document's window works on (the one its cursor went
    // into, the one cut or pushed apart from the others) and its absolute
    // box, kept right by every operation here. Walks do not move it.
    Region *current;
    Box current_box;
    // At least the rows of the tallest region (it only grows until the
    // document is cleared): a region that starts more rows than this above
    // a row ends above it.
    int tallest;
};

constexpr int NO_REGION = 999;
constexpr int KIND_EQN = 0, KIND_TXT = 1, KIND_PLT = 2;

// One row of the region-kind table; every slot may be empty and callers test it.
struct RegionKind {
    char name[4];
    void (*on_start)();
    void (*read_body)(FILE *file, void **body);
    int (*write_body)(FILE *file, void *body); // 0 written, 1 a write failed
    void (*handle_key)(void *body, int key, int rel_row, int rel_col, char *text);
    void (*free_body)(void *body);
    void (*draw_body)(void *body, int mode, const Box *clip);
    void *(*copy_body)(void *body); // the copy, or NULL (memory refused)
    void (*unused)();
};
constexpr int KIND_TABLE_SIZE = 32;
extern RegionKind region_kinds[KIND_TABLE_SIZE];
// The row of kind index k (masked with 31).
RegionKind &kind_row(int k);
// Installs a kind's operations in row k (the EQN and TXT subsystems, tests).
void register_kind(int k, const RegionKind &row);
// Empties every row but the names of the three defined kinds.
void reset_kinds();
int kind_count();
const char *kind_name(int k);
// Rows 0..3 compared in order; no match gives row 4 (an empty kind).
int kind_lookup(const char *name);

// The documents the worksheet holds: one for each window.
constexpr int WORKSHEET_DOCUMENTS = 2;
struct RegionState {
    // The documents, one for each window; a window holds a pointer to its own
    // (app/ attaches them), and everything else is given the one it works on.
    Document documents[WORKSHEET_DOCUMENTS];
    Region *cut_buffer;
    // Counts every change of a document's list of regions or of a region's
    // body, so that what is derived from the lists (the name index) knows
    // when to derive it again.
    uint32_t generation;
    // Counts every move of regions (separation, inserted or deleted lines),
    // which changes places without changing the lists.
    uint32_t moves;
};
extern RegionState region_state;
void regions_reset(); // frees everything (tests, start-up)

// Walking: each step moves the cursor and gives 0, or 1 at the end of the
// list (the cursor stays).
RegionCursor first_region(const Document &D);
RegionCursor last_region(const Document &D);
int advance(RegionCursor &c);
int step_back(RegionCursor &c);
// A region at or before the first one that can reach row `row` or below
// (every region before it ends above that row), walked to from the first or
// the last region, whichever is nearer.
RegionCursor region_near_row(const Document &D, int row);
// Region r, known to start at top-left `at` (neither the lists nor the places
// have changed since; r's size may have).
RegionCursor region_at(Region *r, const Box *at);
// Region r of document D, walked to from the current region when r comes
// after it; the last region when r is not in D.
RegionCursor find_region(const Document &D, Region *r);

// The current region: made current by a seek (nothing for a null r) or by a
// walk's cursor, and asked for (null, NO_REGION when there is none).
void seek_region(Document &D, Region *r);
void make_current(Document &D, const RegionCursor &c);
RegionCursor current_of(const Document &D);
Box *current_box_of(Document &D);
int current_kind_of(Document &D);
void *current_body_of(Document &D);
Region *current_region_of(Document &D);
bool document_empty(const Document &D);
// The region whose body is body (null when none has it), found without
// walking: the key and calculation paths reach an equation's region so.
Region *region_of_body(const void *body);
// Whether r is a region that has not been freed and is linked into document
// D; r may point at a freed region, which is never read.
bool region_in_document(const Document &D, const Region *r);

// Regions.
Region *new_region(const Box *box, int kind, void *body);
void append_region(Document &D, const Box *box, int kind, void *body);
void insert_region_sorted(Document &D, Region *r);
void create_region(Document &D, const Box *box, int kind, void *body);
void create_region_at_cursor(int kind);
Region *unlink_current(Document &D);
void free_region(Region *r);
void delete_current(Document &D);
void clear_document(Document &D);
void set_region_body(Region *r, void *body, int rows, int cols);

// Cut and paste in the current window's document.
void cut_current_region();
int paste_at_cursor();
void discard_cut();

// Whole-document edits.
void separate_regions(int view);
void shift_regions_below(int delta);
