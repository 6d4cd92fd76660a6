// The counter behind file_fault(); see file_faults.h.
#include "platform/file_faults.h"

#include <cerrno>
#include <csignal>

FileFaultState file_fault_state;

bool file_fault() {
    FileFaultState &f = file_fault_state;
    long n = ++f.count;
    // With fail_at 3, operations 1 and 2 pass, 3 fails or signals, and later ones fail only under
    // fail_after.
    if (f.fail_at <= 0 || n < f.fail_at || (n > f.fail_at && !f.fail_after)) return false;
    // If the raised signal is survived, this operation goes ahead normally.
    if (n == f.fail_at && f.signal) {
        raise(f.signal);
        return false;
    }
    errno = ENOSPC;
    return true;
}

void file_fault_reset() {
    file_fault_state = FileFaultState{};
}
