// Command keys: the raw-key translation and the stack of keys pushed back
// ahead of the key source.
#pragma once

// Command keys waiting at most; a push beyond is dropped.
constexpr int PENDING_KEYS_MAX = 11;

struct CommandKeys {
    int pending[PENDING_KEYS_MAX];
    int pending_count;
};
extern CommandKeys command_keys;
void command_keys_reset();

int get_command_key();
void push_command_key(int key);
// The raw-key to command-key table.
int translate_key(int raw);
