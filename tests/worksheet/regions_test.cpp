// Regions: the relative encoding must keep every absolute position through
// insertion, removal, separation, line shifts and cut and paste.
#include <gtest/gtest.h>

#include "app/view.h"
#include "tests/support/program_fixture.h"
#include "ui/message_line.h"
#include "worksheet/memory.h"
#include "worksheet_fixture.h"

using Regions = WorksheetTest;

static std::vector<int> values(int d) {
    std::vector<int> out;
    for (Region *r = view_document(d).first; r; r = r->next)
        out.push_back(body_value(r->body));
    return out;
}

TEST_F(Regions, InsertSortedKeepsEveryAbsolutePosition) {
    add(0, box_of(5, 5, 2, 6), 1);   // first
    add(0, box_of(2, 3, 1, 2), 2);   // in front of everything
    add(0, box_of(10, 0, 3, 4), 3);  // at the end
    add(0, box_of(5, 20, 1, 2), 4);  // middle: same row, further right
    add(0, box_of(5, 5, 1, 1), 5);   // same top-left as 1: goes in front of it
    add(0, box_of(-3, 40, 1, 1), 6); // above the page's first region
    EXPECT_EQ(values(0), (std::vector<int>{6, 2, 5, 1, 4, 3}));
    std::vector<Box> want = {box_of(-3, 40, 1, 1), box_of(2, 3, 1, 2),  box_of(5, 5, 1, 1),
                             box_of(5, 5, 2, 6),   box_of(5, 20, 1, 2), box_of(10, 0, 3, 4)};
    EXPECT_EQ(absolute_boxes(0), want);
    // Stored boxes are relative to the previous region's top-left.
    Region *second = view_document(0).first->next;
    EXPECT_EQ(second->box, box_of(5, -37, 1, 2));
}

TEST_F(Regions, UnlinkLeavesTheOthersInPlace) {
    struct Case {
        const char *what;
        int index;         // region to unlink, in document order
        int current_after; // value of the document's current region afterwards
    };
    const Case cases[] = {{"first", 0, 2}, {"middle", 1, 3}, {"last", 3, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        regions_reset();
        std::vector<Box> boxes = {box_of(1, 4, 2, 3), box_of(3, 0, 1, 9), box_of(3, 12, 4, 2),
                                  box_of(9, 1, 1, 1)};
        for (int i = 0; i < 4; i++)
            add(0, boxes[i], i + 1);
        RegionCursor at = first_region(view_document(0));
        for (int i = 0; i < c.index; i++)
            advance(at);
        make_current(view_document(0), at);
        Region *x = unlink_current(view_document(0));
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(body_value(x->body), c.index + 1);
        free_region(x);
        boxes.erase(boxes.begin() + c.index);
        EXPECT_EQ(absolute_boxes(0), boxes);
        EXPECT_EQ(body_value(current_body_of(view_document(0))), c.current_after);
    }
}

TEST_F(Regions, UnlinkingTheOnlyRegionEmptiesTheDocument) {
    add(0, box_of(4, 4, 1, 1), 1);
    delete_current(view_document(0));
    EXPECT_TRUE(document_empty(view_document(0)));
    EXPECT_EQ(unlink_current(view_document(0)), nullptr);
    RegionCursor none = first_region(view_document(0));
    EXPECT_EQ(none.region, nullptr);
    EXPECT_EQ(advance(none), 1);
    EXPECT_EQ(step_back(none), 1);
    EXPECT_EQ(current_kind_of(view_document(0)), NO_REGION);
    EXPECT_EQ(current_box_of(view_document(0)), nullptr);
    EXPECT_EQ(freed_bodies, 1);
}

TEST_F(Regions, SeparatePushesOverlappingRegionsApart) {
    struct Case {
        const char *what;
        std::vector<Box> before; // document order = insertion order here
        int k;                   // index of the region to separate around
        std::vector<Box> after;
    };
    const Case cases[] = {
        {"a region above pushes K down, and the regions after K follow",
         {box_of(0, 0, 3, 10), box_of(1, 5, 3, 4), box_of(6, 0, 1, 2)},
         1,
         {box_of(0, 0, 3, 10), box_of(3, 5, 3, 4), box_of(8, 0, 1, 2)}},
        {"a region below K is pushed below it",
         {box_of(0, 0, 3, 10), box_of(1, 5, 3, 4), box_of(9, 0, 1, 2)},
         0,
         {box_of(0, 0, 3, 10), box_of(3, 5, 3, 4), box_of(11, 0, 1, 2)}},
        {"a region on K's own cell is passed by K",
         {box_of(2, 2, 2, 2), box_of(2, 2, 3, 8)},
         1,
         {box_of(2, 2, 2, 2), box_of(4, 2, 3, 8)}},
        {"regions that do not overlap stay",
         {box_of(0, 0, 1, 5), box_of(0, 6, 1, 5), box_of(1, 0, 1, 1)},
         1,
         {box_of(0, 0, 1, 5), box_of(0, 6, 1, 5), box_of(1, 0, 1, 1)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        regions_reset();
        // Insert in reverse so that equal top-lefts keep the listed order.
        for (int i = static_cast<int>(c.before.size()) - 1; i >= 0; i--)
            add(0, c.before[i], i + 1);
        RegionCursor at = first_region(view_document(0));
        for (int i = 0; i < c.k; i++)
            advance(at);
        make_current(view_document(0), at);
        Region *k = current_region_of(view_document(0));
        separate_regions(0);
        EXPECT_EQ(current_region_of(view_document(0)), k);
        std::vector<Box> got = absolute_boxes(0);
        EXPECT_EQ(got, c.after);
        for (size_t i = 0; i < got.size(); i++)
            if (static_cast<int>(i) != c.k) {
                EXPECT_FALSE(boxes_overlap(&got[i], &got[c.k])) << i;
            }
        EXPECT_EQ(*current_box_of(view_document(0)), c.after[c.k]);
    }
}

TEST_F(Regions, InsertAndDeleteLineMoveRegionsAtOrBelowTheCursorRow) {
    struct Case {
        const char *what;
        int cursor_row, delta;
        std::vector<int> tops; // tops after the shift
    };
    const Case cases[] = {
        {"insert at a region's row", 3, +1, {0, 4, 4, 9}},
        {"insert between regions", 5, +1, {0, 3, 3, 9}},
        {"delete moves up whatever lies above", 3, -1, {0, 2, 2, 7}},
        {"nothing at or below the cursor", 9, +1, {0, 3, 3, 8}},
        {"never above the page", 0, -1, {0, 3, 3, 8}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        regions_reset();
        add(0, box_of(0, 0, 6, 3), 1); // tall region above the others
        add(0, box_of(3, 4, 1, 1), 2);
        add(0, box_of(3, 8, 1, 1), 3);
        add(0, box_of(8, 0, 1, 1), 4);
        set_cursor(c.cursor_row, 10);
        shift_regions_below(c.delta);
        std::vector<int> tops;
        for (const Box &b : absolute_boxes(0))
            tops.push_back(b.top);
        EXPECT_EQ(tops, c.tops);
    }
}

// Inserting a line that would push a region past the last row a box holds
// is refused with a message; the places stay, nothing wraps round. The
// region that would pass it need not be the last (a tall one above it).
TEST_F(Regions, InsertingALinePastTheLastRowIsRefused) {
    struct Case {
        const char *what;
        std::vector<Box> boxes;
        int cursor_row;
        int inserted; // of five tries
    };
    const Case cases[] = {
        {"the last region nears the end", {box_of(0, 0, 1, 1), box_of(32760, 0, 5, 3)}, 10, 3},
        {"a tall region above the last reaches it",
         {box_of(32000, 0, 766, 3), box_of(32100, 9, 1, 1)},
         10,
         2},
        {"the tall region is above the cursor and stays",
         {box_of(32000, 0, 768, 3), box_of(32100, 9, 1, 1)},
         32050,
         5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        regions_reset();
        for (size_t i = 0; i < c.boxes.size(); i++)
            add(0, c.boxes[i], int(i));
        set_cursor(c.cursor_row, 0);
        std::vector<Box> want = absolute_boxes(0);
        for (int k = 0; k < 5; k++) {
            show_message(-1, "");
            std::vector<Box> before = absolute_boxes(0);
            shift_regions_below(1);
            std::vector<Box> after = absolute_boxes(0);
            bool refused = after == before;
            EXPECT_EQ(refused, k >= c.inserted) << "try " << k;
            EXPECT_EQ(qtest::screen_row(0).find(LINE_PAST_LAST_ROW) != std::string::npos, refused);
        }
        for (Box &b : want)
            if (b.top >= c.cursor_row) offset_box(c.inserted, 0, &b, &b);
        EXPECT_EQ(absolute_boxes(0), want);
        for (const Box &b : absolute_boxes(0))
            EXPECT_LE(b.bottom, MAX_POSITION);
    }
}

TEST_F(Regions, CutAndPasteMakeCopiesThroughTheKind) {
    add(0, box_of(2, 2, 2, 3), 7);
    view_of(0)->saved = 1;
    seek_region(view_document(0), view_document(0).first);
    cut_current_region();
    EXPECT_TRUE(document_empty(view_document(0)));
    EXPECT_EQ(view_of(0)->saved, 0);
    ASSERT_NE(region_state.cut_buffer, nullptr);

    view_of(0)->saved = 1;
    set_cursor(10, 20);
    EXPECT_EQ(paste_at_cursor(), TEST_KIND);
    EXPECT_EQ(view_of(0)->saved, 0);
    set_cursor(4, 0);
    EXPECT_EQ(paste_at_cursor(), TEST_KIND);
    EXPECT_EQ(absolute_boxes(0), (std::vector<Box>{box_of(4, 0, 2, 3), box_of(10, 20, 2, 3)}));
    EXPECT_EQ(values(0), (std::vector<int>{7, 7}));
    // Each paste left a fresh copy behind: three distinct bodies.
    Region *a = view_document(0).first, *b = a->next, *cut = region_state.cut_buffer;
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(body_value(cut->body), 7);
    EXPECT_NE(a->body, b->body);
    EXPECT_NE(cut->body, a->body);
    EXPECT_NE(cut->body, b->body);
}

TEST_F(Regions, PasteOfAKindWithoutCopyLeavesAnEmptyCopy) {
    Box b = box_of(1, 1, 1, 4);
    create_region(view_document(0), &b, KIND_PLT, nullptr);
    cut_current_region();
    set_cursor(3, 3);
    EXPECT_EQ(paste_at_cursor(), KIND_PLT);
    ASSERT_NE(region_state.cut_buffer, nullptr);
    EXPECT_EQ(region_state.cut_buffer->body, nullptr);
    EXPECT_EQ(region_state.cut_buffer->kind, KIND_PLT);
}

TEST_F(Regions, NothingToCutOrPasteChangesNothing) {
    view_of(0)->saved = 1;
    EXPECT_EQ(paste_at_cursor(), NO_REGION);
    EXPECT_EQ(view_of(0)->saved, 1);
    add(0, box_of(0, 0, 1, 1), 1);
    cut_current_region();
    Region *cut = region_state.cut_buffer;
    cut_current_region(); // empty document: the cut region must survive
    EXPECT_EQ(region_state.cut_buffer, cut);
    discard_cut();
    EXPECT_EQ(region_state.cut_buffer, nullptr);
    EXPECT_EQ(freed_bodies, 1);
}

TEST_F(Regions, SetRegionBodyResizesAndNullDeletes) {
    Region *a = add(0, box_of(1, 1, 1, 1), 1);
    Region *b = add(0, box_of(3, 5, 1, 1), 2);
    set_region_body(a, a->body, 3, 10);
    set_region_body(b, b->body, 2, 4);
    EXPECT_EQ(absolute_boxes(0), (std::vector<Box>{box_of(1, 1, 3, 10), box_of(3, 5, 2, 4)}));
    // A kind that empties its region frees its body itself and reports NULL.
    void *old = a->body;
    set_region_body(a, nullptr, 1, 1);
    EXPECT_EQ(absolute_boxes(0), (std::vector<Box>{box_of(3, 5, 2, 4)}));
    EXPECT_EQ(freed_bodies, 0);
    sell(old, sizeof(CountedBody));
    // A size past the last row or column is held there, not wrapped round.
    Region *c = add(0, box_of(32760, 32700, 1, 1), 3);
    set_region_body(c, c->body, 100, 1000);
    EXPECT_EQ(absolute_boxes(0),
              (std::vector<Box>{box_of(3, 5, 2, 4), box_of(32760, 32700, 8, 68)}));
}

// A body's region and a region's document are found without a walk, and stay
// right through insertion, removal, cut and paste, a new body and the other
// document; a freed region is in no document.
TEST_F(Regions, BodyAndDocumentLookupsFollowEveryListChange) {
    Region *a = add(0, box_of(1, 1, 1, 1), 1);
    Region *b = add(0, box_of(3, 5, 1, 1), 2);
    Region *c = add(1, box_of(0, 0, 1, 1), 3);
    EXPECT_EQ(region_of_body(a->body), a);
    EXPECT_EQ(region_of_body(c->body), c);
    EXPECT_EQ(region_of_body(nullptr), nullptr);
    EXPECT_TRUE(region_in_document(view_document(0), b));
    EXPECT_FALSE(region_in_document(view_document(1), b));
    EXPECT_TRUE(region_in_document(view_document(1), c));

    // Cut: in no document, its body still found; pasted: in the document
    // again, and the copy left behind has a region of its own.
    seek_region(view_document(0), b);
    cut_current_region();
    EXPECT_FALSE(region_in_document(view_document(0), b));
    EXPECT_EQ(region_of_body(b->body), b);
    set_cursor(8, 0);
    paste_at_cursor();
    EXPECT_TRUE(region_in_document(view_document(0), b));
    Region *copy = region_state.cut_buffer;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(region_of_body(copy->body), copy);
    EXPECT_FALSE(region_in_document(view_document(0), copy));

    // A new body takes over the lookup; the old one finds nothing.
    void *old = a->body;
    void *fresh = make_body(9);
    set_region_body(a, fresh, 1, 1);
    EXPECT_EQ(region_of_body(fresh), a);
    EXPECT_EQ(region_of_body(old), nullptr);
    sell(old, sizeof(CountedBody));

    // Deleted and freed: neither its body nor the region is found.
    seek_region(view_document(0), a);
    delete_current(view_document(0));
    EXPECT_EQ(region_of_body(fresh), nullptr);
    EXPECT_FALSE(region_in_document(view_document(0), a));
    clear_document(view_document(1));
    EXPECT_FALSE(region_in_document(view_document(1), c));
}

// Walking to a row, wherever the walk stood (first, middle, last), lands on a
// region before which every region ends above the row, no later than the
// first region that reaches it; a tall region far above (one made tall by a
// resize too) is not skipped.
TEST_F(Regions, WalkToRowSkipsOnlyRegionsEndingAboveIt) {
    for (int i = 0; i < 50; i++)
        add(0, box_of(i * 2, i % 3 * 20, 1 + i % 2, 5), i);
    add(0, box_of(3, 70, 30, 5), 100); // rows 3 to 32
    Region *grown = view_document(0).first;
    for (int i = 0; i < 30; i++)
        grown = grown->next;
    set_region_body(grown, grown->body, 25, 5); // from row 60 to 84
    std::vector<Box> boxes = absolute_boxes(0);
    std::vector<Region *> regions;
    for (Region *r = view_document(0).first; r; r = r->next)
        regions.push_back(r);
    const int n = int(regions.size());
    for (int start = 0; start < 3; start++) {
        for (int row = -5; row < 115; row++) {
            SCOPED_TRACE("start " + std::to_string(start) + " row " + std::to_string(row));
            // Where the document's current region is does not matter.
            if (start == 0) make_current(view_document(0), first_region(view_document(0)));
            if (start == 1) seek_region(view_document(0), regions[n / 2]);
            if (start == 2) make_current(view_document(0), last_region(view_document(0)));
            RegionCursor near = region_near_row(view_document(0), row);
            Region *at = near.region;
            int k = 0;
            while (k < n && regions[k] != at)
                k++;
            ASSERT_LT(k, n);
            EXPECT_EQ(near.box, boxes[k]);
            for (int j = 0; j < k; j++)
                EXPECT_LT(boxes[j].bottom, row) << "region " << j << " skipped";
            int reaching = 0;
            while (reaching < n && boxes[reaching].bottom < row)
                reaching++;
            EXPECT_LE(k, reaching);
            // Not from the top: the next region starts within the tallest
            // region's rows above the row.
            if (k + 1 < n) {
                EXPECT_GE(boxes[k + 1].top, row - view_document(0).tallest + 1);
            }
        }
    }
}

// The walks that start where an earlier walk ended (the mark of the walk to
// a row, a seek from the current region) must give the places a walk from the first
// region gives, also after each change that moves regions or changes the
// list behind that earlier walk.
TEST_F(Regions, WalksFromAnEarlierPlaceGiveTheBoxesOfAWalkFromTheFirst) {
    enum Change { NOTHING, LINES_IN, LINE_OUT, ADDED, REMOVED, GROWN };
    const struct Case {
        const char *what;
        Change change;
    } cases[] = {{"nothing", NOTHING},
                 {"lines inserted above", LINES_IN},
                 {"a line deleted above", LINE_OUT},
                 {"a region added above", ADDED},
                 {"a region removed above", REMOVED},
                 {"the middle region grown", GROWN}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        regions_reset();
        for (int i = 0; i < 60; i++)
            add(0, box_of(i * 2, i % 3 * 20, 1 + i % 2, 5), i);
        Document &D = view_document(0);
        Region *middle = D.first;
        for (int i = 0; i < 30; i++)
            middle = middle->next;
        region_near_row(D, 62); // marks a place near the middle
        seek_region(D, middle);
        switch (c.change) {
        case NOTHING: break;
        case LINES_IN:
        case LINE_OUT:
            set_cursor(10, 0);
            shift_regions_below(c.change == LINES_IN ? +3 : -1);
            break;
        case ADDED: add(0, box_of(11, 1, 2, 2), 200); break;
        case REMOVED:
            seek_region(D, D.first->next->next);
            delete_current(D);
            break;
        case GROWN: set_region_body(middle, middle->body, 9, 5); break;
        }
        std::vector<Box> boxes = absolute_boxes(0);
        std::vector<Region *> regions;
        for (Region *r = D.first; r; r = r->next)
            regions.push_back(r);
        const int n = int(regions.size());
        for (int row = 40; row < 90; row += 7) {
            RegionCursor near = region_near_row(D, row);
            int k = 0;
            while (k < n && regions[k] != near.region)
                k++;
            ASSERT_LT(k, n) << "row " << row;
            EXPECT_EQ(near.box, boxes[k]) << "row " << row;
            if (k > 0) {
                EXPECT_LT(boxes[k - 1].bottom, row) << "row " << row;
            }
        }
        // A seek from the middle to every region, and from every region to
        // the middle.
        for (int k = 0; k < n; k++) {
            seek_region(D, regions[n / 2]);
            seek_region(D, regions[k]);
            ASSERT_EQ(current_region_of(D), regions[k]);
            EXPECT_EQ(*current_box_of(D), boxes[k]) << "region " << k;
            seek_region(D, regions[n / 2]);
            EXPECT_EQ(*current_box_of(D), boxes[n / 2]) << "from region " << k;
        }
        // A region in no document is not found: the walk ends on the last.
        Region *stray = add(1, box_of(0, 0, 1, 1), 300);
        seek_region(D, stray);
        EXPECT_EQ(current_region_of(D), D.last);
        EXPECT_EQ(*current_box_of(D), boxes[n - 1]);
    }
}

TEST_F(Regions, ClearDocumentFreesEveryBodyAndRecord) {
    for (int i = 0; i < 5; i++)
        add(0, box_of(i * 2, i, 1, 1), i);
    clear_document(view_document(0));
    EXPECT_TRUE(document_empty(view_document(0)));
    EXPECT_EQ(freed_bodies, 5);
    EXPECT_EQ(memory_in_use(), 0u);
}

TEST_F(Regions, BoxHelpers) {
    Box a = box_of(0, 0, 2, 2), b = box_of(1, 1, 2, 2), c = box_of(2, 0, 1, 1);
    EXPECT_TRUE(boxes_overlap(&a, &b));
    EXPECT_FALSE(boxes_overlap(&b, &c));
    EXPECT_TRUE(boxes_overlap(nullptr, &a));
    Box i;
    intersect_boxes(&a, &b, &i);
    EXPECT_EQ(i, box_of(1, 1, 1, 1));
    EXPECT_TRUE(box_precedes(&a, &b));
    EXPECT_FALSE(box_precedes(&c, &b));
    EXPECT_TRUE(box_ends_above(&a, &c));
    EXPECT_FALSE(box_ends_above(&b, &c));
    EXPECT_TRUE(box_ends_above(nullptr, &c));
    EXPECT_TRUE(cell_in_box(1, 1, &a));
    EXPECT_FALSE(cell_in_box(2, 1, &a));
}

TEST_F(Regions, KindTable) {
    EXPECT_EQ(kind_count(), 3);
    EXPECT_STREQ(kind_name(KIND_PLT), "PLT");
    EXPECT_STREQ(kind_name(KIND_EQN + 32), "EQN");
    struct Case {
        const char *name;
        int row;
    };
    const Case cases[] = {{"EQN", 0}, {"TXT", 1}, {"PLT", 2}, {"", 3}, {"XYZ", 4}, {"eqn", 4}};
    for (const Case &c : cases)
        EXPECT_EQ(kind_lookup(c.name), c.row) << c.name;
}
