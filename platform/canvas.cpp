// The window of the web build: the page's canvas (web/page.js draws it and
// listens to the keyboard). The program keeps its one thread of control and
// its blocking waits; every wait (a key, the movie's pace) and, during a long
// calculation or drawing, every so many milliseconds of work hands control
// back to the page through Asyncify, so the page draws the canvas and takes
// in key events, and a Ctrl-A typed meanwhile reaches the Ctrl-A test.
//
// The page queues the key events it sees (presses by their key code, numbered
// as the key table numbers them, releases, text from typing and from input
// methods); they are taken from that queue only while the key buffer has room
// for what one can give, so nothing typed is lost, and go through the same
// key-event reader as the SDL window's.
#ifdef __EMSCRIPTEN__
#include <cstdio>
#include <cstring>
#include <emscripten.h>

#include "platform/keymap.h"
#include "platform/platform.h"
#include "platform/platform_state.h"

// ---- The page's side (web/page.js defines quadrelPage) ----

EM_JS(void, page_present, (const uint8_t *rgba, int w, int h),
      { quadrelPage.present(rgba, w, h); });
EM_JS(void, page_set_title, (const char *name), { quadrelPage.setTitle(UTF8ToString(name)); });
// The next key event: 1 a press (a: key code, b: modifiers), 2 a release (a:
// whether of an Alt key), 3 text (UTF-8 into text); 0 when none is queued.
EM_JS(int, page_next_event, (int *a, int *b, char *text, int size),
      { return quadrelPage.nextEvent(a, b, text, size); });
EM_JS(void, page_files_changed, (), { quadrelPage.filesChanged(); });
EM_JS(void, page_click, (), { quadrelPage.click(); });
EM_JS(void, page_screen_text, (const char *path),
      { quadrelPage.screenTextWritten(UTF8ToString(path)); });
// Gives control to the page until a key event is queued or ms milliseconds
// have passed (0: only long enough for the page to draw and take events in).
EM_ASYNC_JS(void, page_wait, (int ms), { await quadrelPage.wait(ms); });

// ---- The window ----

namespace {

struct Canvas {
    bool open;
    double last_present; // seconds
    double last_yield;
    KeyEvents events;
    char title[64];
    uint8_t rgba[HERC_WIDTH * HERC_HEIGHT * 4];
};
Canvas canvas;

// Work longer than this without a wait gives the page a turn.
constexpr double YIELD_SECONDS = 0.05;

void update_title() {
    const char *name = platform_state.title_source ? platform_state.title_source() : nullptr;
    if (!name) name = "";
    if (strncmp(name, canvas.title, sizeof canvas.title) == 0) return;
    snprintf(canvas.title, sizeof canvas.title, "%s", name);
    page_set_title(canvas.title);
}

void present() {
    int w = screen_width(), h = screen_height();
    uint8_t *out = canvas.rgba;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++, out += 4) {
            const uint8_t *c = palette_rgb(screen_pixel(y, x));
            out[0] = c[0];
            out[1] = c[1];
            out[2] = c[2];
            out[3] = 255;
        }
    page_present(canvas.rgba, w, h);
    update_title();
    platform_state.video.dirty = false;
    canvas.last_present = monotonic_seconds();
}

// Hands control to the page for at most ms milliseconds, showing the screen
// first when it changed.
void yield_to_page(int ms) {
    if (platform_state.video.dirty && platform_state.video.geometry != GEOM_NONE) present();
    page_wait(ms);
    canvas.last_yield = monotonic_seconds();
}

void push_keys(const int *keys, int n) {
    for (int i = 0; i < n; i++)
        kbd_queue_push(keys[i]);
}

} // namespace

bool window_open() {
    return canvas.open;
}

void window_ensure_open() {
    if (!platform_state.want_window || canvas.open) return;
    canvas.open = true;
    canvas.last_yield = monotonic_seconds();
}

void window_present_if_due() {
    if (!canvas.open || !platform_state.video.dirty) return;
    if (monotonic_seconds() - canvas.last_present < 0.016) return;
    present();
}

void window_pump_events() {
    if (!canvas.open) return;
    // Called from key tests, also those of a long calculation: a turn for
    // the page now and then, so that what is typed meanwhile comes in.
    if (monotonic_seconds() - canvas.last_yield > YIELD_SECONDS) yield_to_page(0);
    int keys[KEY_EVENT_KEYS_MAX];
    char text[64];
    int a, b;
    while (platform_state.keyboard.count <= (int)KEY_QUEUE_SIZE - (int)KEY_EVENT_KEYS_MAX) {
        int type = page_next_event(&a, &b, text, sizeof text);
        if (type == 0) break;
        if (type == 1)
            push_keys(keys, key_event_press(&canvas.events, a, b, keys));
        else if (type == 2)
            push_keys(keys, key_event_release(&canvas.events, a != 0, keys));
        else
            push_keys(keys, key_event_text(&canvas.events, text, keys));
    }
}

void window_wait_event(int ms) {
    if (canvas.open) yield_to_page(ms);
}

// The character cells as the screen-text capture writes them, for the page
// (and its tests) to read: on demand, and once more when the program ends.
extern "C" EMSCRIPTEN_KEEPALIVE void quadrel_write_screen_text(const char *path) {
    if (write_screen_text(path)) page_screen_text(path);
}

void window_click() {
    page_click();
}

// The program has ended (or the tests reset the platform): the last screen
// and its text capture stay with the page.
void window_close() {
    if (canvas.open && platform_state.video.geometry != GEOM_NONE) {
        present();
        quadrel_write_screen_text("/tmp/screen.txt");
    }
    canvas.open = false;
}

// The page keeps showing the last screen when the program has ended.
void window_hold() {
    if (platform_state.video.dirty) present();
}

void platform_files_changed() {
    page_files_changed();
}

bool platform_has_command_processor() {
    return false;
}
#endif
