// Drawing a window's regions: each region that meets a rectangle of the
// window is drawn by its kind through the viewport, with the optional frame.
#pragma once
#include "ui/box.h"

struct Region;

// How a kind's draw operation draws a region: everything, or only what changed
// since the region was last drawn (what is on the screen is still there).
constexpr int DRAW_ALL = 0, DRAW_CHANGED = 1;

// Draws window v's regions that meet box (all visible ones when box is NULL),
// each in the mode given.
void draw_regions_in(int v, const Box *box, int mode);
// Draws region r in the viewport set for it.
void draw_region_in_viewport(const Region *r, const Box *clip, int rows, int cols, int frames,
                             int mode);
