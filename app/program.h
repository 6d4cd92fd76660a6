// The whole program's state back to that of a fresh program: one table of
// every subsystem's reset, walked by start-up and by the tests alike.
#pragma once

struct SubsystemReset {
    const char *name;
    void (*reset)();
};
// In order: what holds memory sells it before the memory manager starts
// afresh, last. The machine (platform/) is not in it: start-up sets it up
// from the environment, the tests with platform_reset.
extern const SubsystemReset program_resets[];
extern const int program_reset_count;

void program_reset();
