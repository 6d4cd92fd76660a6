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
#include <cassert>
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
    bool low_warned;   // "Almost Out of MEMORY!" shown since memory_free fell low
    uint32_t refusals; // buys refused so far (a print job reports them at its end)
    int trace_paused;  // above 0: no allocation trace on the console (undo history)
};
extern MemoryState memory_state;

// Sets memory_total and memory_free from the platform's memory query.
void memory_init();
// Frees the record table, sets the totals to 0 and disarms fault injection
// (tests).
void memory_reset();

// The largest size one buy grants: a block is a 16-bit request, the size
// with its 2 bytes.
constexpr uint32_t LARGEST_BUY = 0xFFFD;

// The largest size buy grants: a request is a 16-bit byte count.
constexpr uint32_t BUY_MAX = 0xFFFE;
// Whether blocks of up to POOL_LARGEST bytes come from the manager's own free
// lists (a block sold is kept for the next buy of its size class). Built with
// the address sanitizer every block is the C heap's, so the sanitizer sees
// each misuse.
// (QUADREL_NO_POOL defined at build time does the same, to measure the pool.)
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUADREL_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(QUADREL_ADDRESS_SANITIZER) || defined(QUADREL_NO_POOL)
constexpr bool BLOCKS_POOLED = false;
#else
constexpr bool BLOCKS_POOLED = true;
#endif
constexpr uint32_t POOL_LARGEST = 1008;

// Returns a zeroed block of max(size, actual) bytes, charging size + 2, or NULL
// with the message "Memory Allocation Error" reported (worksheet/report.h).
void *buy(uint32_t size, size_t actual = 0);
// Releases a block bought with the same size; returns size + 2.
uint32_t sell(void *block, uint32_t size);

// Whether block was bought charging size (and holds at least actual bytes).
bool block_bought_as(const void *block, uint32_t size, size_t actual);

// A record of type T, charged its classic size rather than sizeof(T); sold
// with sell_record and the same charge, which is checked against the block.
template <class T> T *buy_record(uint32_t charge) {
    return static_cast<T *>(buy(charge, sizeof(T)));
}
template <class T> uint32_t sell_record(T *record, uint32_t charge) {
    assert(!record || block_bought_as(record, charge, sizeof(T)));
    return sell(record, charge);
}

uint32_t memory_in_use();
uint32_t memory_available_total();
// Prints "block at %lx, size %d\n" for every recorded block.
void list_blocks();

// Allocation fault injection for tests and fuzz targets (the program never
// arms it). Every buy call is counted, refused ones too. Armed with n > 0, the
// nth buy counted from the arming is refused exactly as a full budget refuses
// it ("Memory Allocation Error", NULL), and with every_after so is each buy
// after it. Typical sweep: buy_fault_arm(0) and run a scenario to learn its
// total from buy_fault.buys, then for n = 1..total arm n and run it again.
struct BuyFault {
    uint64_t buys;    // buy calls since the last buy_fault_arm
    uint64_t fail_at; // 0: nothing is refused on purpose
    bool every_after; // refuse every buy after fail_at as well
    uint64_t refused; // buys refused on purpose since the arming
    // Called after a refused buy has shown its message (a test looks at the
    // screen then); kept when the fault is armed again.
    void (*on_refusal)();
};
extern BuyFault buy_fault;
// Restarts the count; n = 0 only counts.
void buy_fault_arm(uint64_t n, bool every_after = false);
// Stops refusing; the count goes on.
void buy_fault_disarm();
