// Drawing a window's regions: each region that meets a rectangle of the
// window is drawn by its kind through the viewport, with the optional frame.
#pragma once
#include "ui/box.h"

struct Region;

// Draws window v's regions that meet box (all visible ones when box is NULL).
void draw_regions_in(int v, const Box *box);
// Draws region r in the viewport set for it.
void draw_region_in_viewport(const Region *r, const Box *clip, int rows, int cols, int frames,
                             int mode);
