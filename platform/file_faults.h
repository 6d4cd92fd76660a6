// Failure injection for the file writes that must never fail silently: every
// write, flush, close and rename of a save and every write and close of a
// print job asks file_fault() first. A test sets fail_at to make the Nth of
// those operations fail as a full disk would (or raise a signal there), and
// count tells it how many operations a clean run makes. In normal use fail_at
// is 0 and nothing ever fails here.
#pragma once

struct FileFaultState {
    long count;      // checked operations so far
    long fail_at;    // the operation number that fails (0: none)
    bool fail_after; // every operation after fail_at fails too
    int signal;      // at fail_at, raise this signal instead of failing (0: fail)
};
extern FileFaultState file_fault_state;

// Counts one operation; true when it is to fail (errno is then ENOSPC).
bool file_fault();
// No failures, count 0.
void file_fault_reset();
