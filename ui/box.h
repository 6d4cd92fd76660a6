// A rectangle of screen or page cells, both ends included: a region's extent
// on its page, a window's part of the screen, a drawing clip.
#pragma once
#include <cstdint>

struct Box {
    int16_t top, left, bottom, right;
};
