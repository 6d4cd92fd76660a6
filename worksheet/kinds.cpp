// The region-kind table: 32 rows of a name and optional operations. The
// container reaches the equation, text and plot kinds only through these
// slots, and every caller tests a slot before calling it. The equation and
// text subsystems install their operations with register_kind; the plot kind
// keeps every slot empty, and rows 3..31 are empty kinds.
#include <cstring>

#include "worksheet/region.h"

#define EMPTY_SLOTS nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr
// Constant-initialised, so a kind registered during start-up is never wiped.
RegionKind region_kinds[KIND_TABLE_SIZE] = {
    {"EQN", EMPTY_SLOTS}, {"TXT", EMPTY_SLOTS}, {"PLT", EMPTY_SLOTS}};
#undef EMPTY_SLOTS

RegionKind &kind_row(int k) {
    return region_kinds[k & (KIND_TABLE_SIZE - 1)];
}

void register_kind(int k, const RegionKind &row) {
    kind_row(k) = row;
}

void reset_kinds() {
    static const char *const names[] = {"EQN", "TXT", "PLT"};
    memset(region_kinds, 0, sizeof region_kinds);
    for (int k = 0; k < 3; k++)
        strcpy(region_kinds[k].name, names[k]);
}

int kind_count() {
    return 3;
}

const char *kind_name(int k) {
    return kind_row(k).name;
}

int kind_lookup(const char *name) {
    for (int k = 0; k <= 3; k++)
        if (strcmp(region_kinds[k].name, name) == 0) return k;
    return 4;
}
