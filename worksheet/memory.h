// Memory manager: every dynamic record of the worksheet is bought and sold here
// with its size. The manager keeps the running free-memory estimate the user
// sees ("memory" command), warns when it runs low, and with a non-zero
// diagnostic level records every block so that repeated or mis-sized releases
// are caught at once.
//
// Sizes are the record sizes the program has always charged (Region 22,
// ExprNode 44, ...). The C++ structs are larger than those figures on a 64-bit
// host, so a record is allocated at its real size while the budget is charged
// the classic size: buy(charge, actual). The heap behind buy is a budget of
// memory_total bytes, so a request beyond it fails as the DOS heap did and a
// huge request can never exhaust the host.
#pragma once
#include <cstddef>
#include <cstdint>

struct MemoryState {
    uint32_t memory_total; // bytes available at start-up
    uint32_t memory_free;  // running estimate: total less (size + 2) per live block
    uint32_t heap_used;    // bytes the budget has handed out (real heap in use)
    // Block record table (only with a non-zero diagnostic level); grows.
    void **block_addr;
    uint32_t *block_size;
    uint32_t block_count;
    uint32_t block_cap;
};
extern MemoryState memory_state;

// Sets memory_total and memory_free from the platform's memory query.
void memory_init();
// Frees the record table and sets the totals to 0 (tests).
void memory_reset();

// Returns a zeroed block of max(size, actual) bytes, charging size + 2, or NULL
// with "Memory Allocation Error" on the message line.
void *buy(uint32_t size, size_t actual = 0);
// Releases a block bought with the same size; returns size + 2.
uint32_t sell(void *block, uint32_t size);

template <class T> T *buy_record(uint32_t charge) { return static_cast<T *>(buy(charge, sizeof(T))); }

uint32_t memory_in_use();
uint32_t memory_available_total();
// Prints "block at %lx, size %d\n" for every recorded block.
void list_blocks();
