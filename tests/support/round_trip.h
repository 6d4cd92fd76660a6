// The stored form of an equation as a fixed point, for the tests and the fuzz
// targets: a tree stored, read back and stored again gives the same bytes,
// and a tree the program holds reads back as the same tree. The check reads
// with the budget raised for the moment, so that a nearly full worksheet does
// not make the copy read back short; the program's own accounting is as it
// was afterwards.
#pragma once
#include <string>

struct EquationControlBlock;

namespace qtest {

// The tree as the stored form keeps it: error annotations (never stored) are
// passed through, parentheses hidden in the finished form count as a closed
// group, and a plot without type letters has "l".
std::string stored_tree(const EquationControlBlock *e);

// "" when storing e, reading it back and storing that gives the same bytes
// and, with same_tree, the tree read back is e's; else what differs. A tree
// holding a shape the stored form cannot hold is checked for its bytes only:
// an unmatched "(" it cannot place (typed in the middle and never closed, or
// an open group inside a closed one: stored, each is the key "(" like any
// other), or a placeholder anywhere (an unfinished equation: a placeholder is
// stored as nothing, so what holds it reads back as the keys around it make
// it).
std::string round_trip_fault(EquationControlBlock *e, bool same_tree = true);

} // namespace qtest
