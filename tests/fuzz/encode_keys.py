#!/usr/bin/env python3
# Writes inputs for the program key fuzz targets from readable key runs, for
# the seed and regression inputs of tests/fuzz/corpus/program_*, low_memory:
#
#   tests/fuzz/encode_keys.py DIR 'NAME=KEYS' ...
#
# KEYS is plain text (each character one key), {NAME} for a key of the
# special key table and <MACRO> for a run of the macro table, both of
# tests/fuzz/program_run.h, with a macro written as it is there but ESC: for
# the escape and ; for each \r (<ESC:print;y;;>). A low-memory input starts
# with four more bytes (see fuzz_low_memory.cpp) and a screen input with one
# (see fuzz_program_screens.cpp), given as a leading {#hex}.
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = open(os.path.join(HERE, 'program_run.h')).read()


def table(name):
    body = SOURCE.split(name + '[] = {')[1].split('};')[0]
    return body


special = [k.strip() for k in re.sub(r'//.*', '', table('const int special_keys')).split(',') if k.strip()]
special = [k.strip("'").upper() if k.startswith("'") else k for k in special]
named = {'228': 'SIGMA', '251': 'SQRT', '240': 'EQUIV', '246': 'DIV', '227': 'PI'}
special = [named.get(k, k) for k in special]
macros = []
for line in table('const char *const macros').splitlines():
    parts = re.findall(r'"((?:[^"\\]|\\.)*)"', line)
    if parts:
        m = ''.join(parts)
        macros.append(m.replace('\\\\', '\\').replace('\\033', 'ESC:').replace('\\r', ';').replace('\\"', '"'))


def encode(keys):
    out = bytearray()
    for t in re.findall(r'\{#[0-9a-f]+\}|\{[A-Z_0-9]+\}|<[^>]+>|[^{<]', keys):
        if t.startswith('{#'):
            out += bytes.fromhex(t[2:-1])
        elif t.startswith('{'):
            out.append(0x60 + special.index(t[1:-1]))
        elif t.startswith('<'):
            out.append(0xA0 + macros.index(t[1:-1]))
        else:
            out.append(ord(t) - 32)
    return bytes(out)


if __name__ == '__main__':
    for arg in sys.argv[2:]:
        name, keys = arg.split('=', 1)
        with open(os.path.join(sys.argv[1], name), 'wb') as f:
            f.write(encode(keys))
