// The name index: for each window's document, the regions whose equations
// have defined each name, in worksheet order, and the place of every region
// in its document, so that resolving a name by position tests only the
// regions that define it and a built-in or undefined name tests none.
//
// The index is derived, never the truth: it is built by one walk of the two
// documents when first asked after their region lists changed (the regions'
// generation counter), and told of every definition an equation makes since
// (name_index_note). An entry can be stale (the equation no longer defines
// that name); the lookup tests every candidate as the walk would, so the
// index only decides which regions are tested. It is the host program's own
// bookkeeping and is not charged to the worksheet's memory budget.
#pragma once
#include <cstdint>

struct Region;

// The candidates for one name seen from one region: regions[0..count) in
// worksheet order; those before `at` come before the start region, the rest
// are the start region itself and those after it.
struct NameCandidates {
    Region *const *regions;
    int count;
    int at;
};

struct NameIndexState {
    int enabled; // 1: lookups use the index (tests compare with the walk)
    long builds; // walks made to build it
};
extern NameIndexState name_index_state;
void name_index_reset(); // drops the index; enabled

// Fills c for the name seen from start; 0 when the index cannot answer
// (start is in no window's document), and the caller walks.
int name_index_find(const Region *start, const char *name, NameCandidates *c);
// The equation of r has just defined name.
void name_index_note(const Region *r, const char *name);
