// Drawing a window's regions: each region that meets a rectangle of the
// window is drawn by its kind through the viewport, with the optional frame.
#pragma once
#include "ui/box.h"

// Draws window v's regions that meet box (all visible ones when box is NULL).
void draw_regions_in(int v, const Box *box);
// Draws the current region of window v's document in the viewport set for it.
void draw_region_in_viewport(int v, const Box *clip, int rows, int cols, int frames, int mode);
