// Memory manager. Every dynamic record is bought and sold here with its size.
//
// The budget is charged the classic record size plus 2 (the old heap's block
// overhead), which is what the user sees as memory in use. The C++ struct may
// be larger than that figure on this host, so the real allocation is
// max(size, actual) behind a small header that remembers what was charged; the
// budget (memory_total) therefore limits the real heap as the DOS heap did and
// stays right even when a caller sells with a wrong size.
//
// With a non-zero diagnostic level every block is recorded, so a block sold
// twice or with another size is reported at once through the reporter (the
// program shows it on window 0's "<sys> " line).
// The record table grows instead of overflowing.
//
// Small blocks come from free lists, one per 16-byte size class, carved from
// large chunks: a worksheet buys and sells millions of nodes and values of a
// handful of sizes, and the C heap's per-block work was a sixth of a
// recalculation. Chunks are kept until the program ends. The budget and the
// charges are those of the blocks, never of the chunks. Built with the
// address sanitizer, every block is the C heap's own again, so that the
// sanitizer sees a block used after its sale or sold twice.
#include "worksheet/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "aids/diagnostics.h"
#include "platform/platform.h"
#include "worksheet/report.h"

MemoryState memory_state;
BuyFault buy_fault;

// Largest single request: the old far heap took 16-bit sizes.
static const uint32_t MAX_REQUEST = BUY_MAX + 1;
static const uint32_t LOW_MEMORY = 2048;
static const uint32_t FIRST_TABLE_CAP = 2048;
static const char ALLOCATION_ERROR[] = "Memory Allocation Error";

// Sits in front of every block; keeps the payload 16-byte aligned.
struct alignas(16) BlockHeader {
    uint32_t charged; // size + 2, as taken from the budget; 0 once sold to a free list
    uint32_t real;    // bytes of payload allocated
};

// Free lists of blocks whose header and payload together take `cls` 16-byte
// units, for payloads up to POOL_LARGEST; larger ones are the C heap's.
static_assert(POOL_LARGEST == 1024 - sizeof(BlockHeader));
static const uint32_t POOL_CLASSES = 1024 / 16 + 1;
static const size_t POOL_CHUNK = 256 * 1024;

// A block on a free list keeps its header (charged 0) and links the next
// one in its payload.
struct FreeLink {
    BlockHeader *next;
};

struct Pool {
    BlockHeader *free[POOL_CLASSES];
    char *carve, *carve_end; // what is left of the newest chunk
};
static Pool pool;

static uint32_t pool_class(size_t real) {
    return uint32_t((sizeof(BlockHeader) + real + 15) / 16);
}

// A zeroed block of `real` payload bytes with its header, or NULL.
static BlockHeader *block_alloc(size_t real) {
    if (!BLOCKS_POOLED || real > POOL_LARGEST)
        return (BlockHeader *)calloc(1, sizeof(BlockHeader) + real);
    uint32_t cls = pool_class(real);
    size_t bytes = size_t(cls) * 16;
    void *b = pool.free[cls];
    if (b) {
        pool.free[cls] = ((FreeLink *)(pool.free[cls] + 1))->next;
    } else {
        if (size_t(pool.carve_end - pool.carve) < bytes) {
            // The chunk's remainder (less than a block) is given up.
            char *chunk = (char *)malloc(POOL_CHUNK);
            if (!chunk) return nullptr;
            pool.carve = chunk;
            pool.carve_end = chunk + POOL_CHUNK;
        }
        b = pool.carve;
        pool.carve += bytes;
    }
    memset(b, 0, bytes);
    return (BlockHeader *)b;
}

static void block_release(BlockHeader *h) {
    if (!BLOCKS_POOLED || h->real > POOL_LARGEST) {
        free(h);
        return;
    }
    uint32_t cls = pool_class(h->real);
    h->charged = 0;
    ((FreeLink *)(h + 1))->next = pool.free[cls];
    pool.free[cls] = h;
}

void memory_init() {
    uint32_t total = dos_largest_block_paragraphs() * 16u;
    memory_state.memory_total = total;
    memory_state.memory_free = total;
    memory_state.heap_used = 0;
    memory_state.low_warned = false;
}

void buy_fault_arm(uint64_t n, bool every_after) {
    buy_fault = BuyFault{0, n, every_after, 0, buy_fault.on_refusal};
}

void buy_fault_disarm() {
    buy_fault.fail_at = 0;
    buy_fault.every_after = false;
}

// Counts the buy and says whether it is to be refused on purpose.
static bool refused_on_purpose() {
    uint64_t k = ++buy_fault.buys;
    uint64_t at = buy_fault.fail_at;
    if (at == 0 || k < at || (k > at && !buy_fault.every_after)) return false;
    buy_fault.refused++;
    return true;
}

void memory_reset() {
    free(memory_state.block_addr);
    free(memory_state.block_size);
    memset(&memory_state, 0, sizeof memory_state);
    buy_fault = BuyFault{};
}

// Reports a release or re-use problem: address, size, then the word.
static void report_block(void *block, uint32_t n, const char *word) {
    char text[81];
    snprintf(text, sizeof text, "%lx %d %s", (unsigned long)(uintptr_t)block, (int)n, word);
    report_block(text);
}

static int find_block(void *block) {
    for (uint32_t i = 0; i < memory_state.block_count; i++)
        if (memory_state.block_addr[i] == block) return (int)i;
    return -1;
}

static bool grow_table() {
    uint32_t cap = memory_state.block_cap ? memory_state.block_cap * 2 : FIRST_TABLE_CAP;
    void **addr = (void **)realloc(memory_state.block_addr, cap * sizeof(void *));
    if (!addr) return false;
    memory_state.block_addr = addr;
    uint32_t *size = (uint32_t *)realloc(memory_state.block_size, cap * sizeof(uint32_t));
    if (!size) return false;
    memory_state.block_size = size;
    memory_state.block_cap = cap;
    return true;
}

static void record_block(void *block, uint32_t n) {
    if (find_block(block) >= 0) {
        report_block(block, n, " rebuying");
        return;
    }
    if (memory_state.block_count == memory_state.block_cap && !grow_table()) return;
    memory_state.block_addr[memory_state.block_count] = block;
    memory_state.block_size[memory_state.block_count] = n;
    memory_state.block_count++;
}

// Checks a block being sold; false when it was never bought (or is already
// sold), so the caller must not hand it to the heap a second time.
static bool check_block(void *block, uint32_t n) {
    int i = find_block(block);
    if (i < 0) {
        report_block(block, n, " reselling");
        return false;
    }
    if (memory_state.block_size[i] != n) {
        report_block(block, n, " wrong sell size");
        return true;
    }
    memory_state.block_count--;
    memory_state.block_addr[i] = memory_state.block_addr[memory_state.block_count];
    memory_state.block_size[i] = memory_state.block_size[memory_state.block_count];
    return true;
}

static void *heap_take(uint32_t n, size_t actual) {
    size_t real = actual > n ? actual : n;
    if (n > MAX_REQUEST || memory_state.heap_used + (uint64_t)n > memory_state.memory_total)
        return nullptr;
    BlockHeader *h = block_alloc(real);
    if (!h) return nullptr;
    h->charged = n;
    h->real = (uint32_t)real;
    memory_state.heap_used += n;
    return h + 1;
}

// Shows the low-memory warning when memory_free falls below LOW_MEMORY, once
// until it rises above it again: drawing it before every buy made loading a
// large worksheet near the budget crawl.
static void warn_when_low() {
    bool low = memory_state.memory_free < LOW_MEMORY;
    // Two blanks make it as long as the refusal's message it may cover, so
    // that clearing the line leaves nothing of either.
    if (low && !memory_state.low_warned) report_message("Almost Out of MEMORY!  ");
    memory_state.low_warned = low;
}

void *buy(uint32_t size, size_t actual) {
    if (memory_state.memory_total == 0) memory_init();
    warn_when_low();
    uint32_t n = size + 2;
    bool refused = refused_on_purpose();
    void *block = size < MAX_REQUEST && !refused ? heap_take(n, actual) : nullptr;
    if (!block) {
        memory_state.refusals++;
        // A load that runs out of memory is refused thousands of buys in a
        // row: the message is shown once, not drawn again for each.
        if (!report_message_showing(ALLOCATION_ERROR)) report_message(ALLOCATION_ERROR);
        if (refused && buy_fault.on_refusal) buy_fault.on_refusal();
        return nullptr;
    }
    if (diagnostic_level() > 5 && !memory_state.trace_paused)
        printf("buying %lx, size %d\n", (unsigned long)(uintptr_t)block, (int)n);
    if (diagnostic_level() != 0) record_block(block, n);
    memory_state.memory_free -= n;
    return block;
}

uint32_t sell(void *block, uint32_t size) {
    uint32_t n = size + 2;
    if (!block) return 0;
    if (diagnostic_level() > 5 && !memory_state.trace_paused)
        printf("selling %lx, size %d\n", (unsigned long)(uintptr_t)block, (int)n);
    // A block that is not on record was sold already: freeing it again would
    // corrupt the heap, and crediting it would inflate the estimate.
    if (diagnostic_level() != 0 && !check_block(block, n)) return n;
    BlockHeader *h = (BlockHeader *)block - 1;
    // A pooled block sold already is on a free list: handing it out twice
    // would give two records one block.
    if (BLOCKS_POOLED && h->charged == 0) return n;
    memory_state.memory_free += n;
    memory_state.heap_used -= h->charged;
    block_release(h);
    return n;
}

bool block_bought_as(const void *block, uint32_t size, size_t actual) {
    const BlockHeader *h = (const BlockHeader *)block - 1;
    return h->charged == size + 2 && h->real >= actual;
}

uint32_t memory_in_use() {
    return memory_state.memory_total - memory_state.memory_free;
}
uint32_t memory_available_total() {
    return memory_state.memory_total;
}

void list_blocks() {
    for (uint32_t i = 0; i < memory_state.block_count; i++)
        printf("block at %lx, size %d\n", (unsigned long)(uintptr_t)memory_state.block_addr[i],
               (int)memory_state.block_size[i]);
}
