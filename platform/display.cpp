// How the stand-in screen reaches the user and the tests: the start and end of
// the platform layer, the SDL2 window (when built in and asked for), the PNG
// screenshot and the text capture of the character cells.
//
// The window never slows the drawing: frame-buffer writes only mark the
// screen dirty, and the picture is presented from key tests, clock waits and
// every so many writes, at most about sixty times a second. Headless runs pay
// for none of it. The screenshot and the screen text are written exactly once
// however the program ends: platform_exit, a return from main (atexit), or a
// terminating signal.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <png.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/platform_state.h"
#if QUADREL_HAVE_SDL
#include <SDL.h>
#define QUADREL_HAVE_SDL_BUILT true
#else
#define QUADREL_HAVE_SDL_BUILT false
#endif

PlatformState platform_state;

// ---- Palettes and code page 437 ----

static const uint8_t ega_palette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};
static const uint8_t mono_palette[2][3] = {{0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}};

// Unicode for each code of code page 437, with the usual pictures for the
// control codes; code 0 is a space.
static const char16_t cp437[257] = u" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
                                   u" !\"#$%&'()*+,-./0123456789:;<=>?"
                                   u"@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
                                   u"`abcdefghijklmnopqrstuvwxyz{|}~⌂"
                                   u"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
                                   u"áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
                                   u"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
                                   u"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

static void write_utf8(unsigned u, FILE *f) {
    if (u < 0x80) {
        fputc((int)u, f);
    } else if (u < 0x800) {
        fputc(0xC0 | (u >> 6), f);
        fputc(0x80 | (u & 0x3F), f);
    } else {
        fputc(0xE0 | (u >> 12), f);
        fputc(0x80 | ((u >> 6) & 0x3F), f);
        fputc(0x80 | (u & 0x3F), f);
    }
}

unsigned cp437_to_unicode(int code) {
    return cp437[code & 0xFF];
}

bool write_screen_text(const char *path) {
    FILE *f = fopen(path, "w");
    if (!f) return false;
    for (int r = 0; r < screen_text_rows(); r++) {
        int end = CELL_COLS;
        while (end > 0 && (screen_cell(r, end - 1) == ' ' || screen_cell(r, end - 1) == 0))
            end--;
        for (int c = 0; c < end; c++)
            write_utf8(cp437_to_unicode(screen_cell(r, c)), f);
        fputc('\n', f);
    }
    return fclose(f) == 0;
}

// One palette index a pixel: the colour number itself.
bool write_screenshot(const char *path) {
    FILE *f = fopen(path, "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        fclose(f);
        return false;
    }
    int w = screen_width(), h = screen_height();
    bool ega = platform_state.video.geometry == GEOM_EGA;
    png_color palette[16];
    int colours = ega ? 16 : 2;
    for (int i = 0; i < colours; i++) {
        const uint8_t *c = ega ? ega_palette[i] : mono_palette[i];
        palette[i] = {c[0], c[1], c[2]};
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, colours);
    png_write_info(png, info);
    static uint8_t row[HERC_WIDTH];
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++)
            row[x] = (uint8_t)(screen_pixel(y, x) & (colours - 1));
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return fclose(f) == 0;
}

// ---- Window (SDL2) ----

#if QUADREL_HAVE_SDL
struct Window {
    SDL_Window *window;
    SDL_Renderer *renderer;
    SDL_Texture *texture;
    int texture_geometry;
    SDL_AudioDeviceID audio;
    uint32_t last_present;
    bool failed; // could not open: run headless
};
static Window win;

bool window_open() {
    return win.window != nullptr;
}

static void window_open_now() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "quadrel: no window (%s); running headless\n", SDL_GetError());
        win.failed = true;
        return;
    }
    // The picture is 4:3 like the monitors of the time; the frame buffer's
    // width is scaled by the largest whole factor that fits the desktop.
    int w = screen_width(), h = w * 3 / 4, k = 1;
    SDL_DisplayMode dm;
    if (SDL_GetDesktopDisplayMode(0, &dm) == 0)
        while ((k + 1) * w <= dm.w * 9 / 10 && (k + 1) * h <= dm.h * 9 / 10)
            k++;
    win.window = SDL_CreateWindow("Quadrel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, k * w,
                                  k * h, 0);
    win.renderer = win.window ? SDL_CreateRenderer(win.window, -1, 0) : nullptr;
    if (!win.renderer) {
        fprintf(stderr, "quadrel: no window (%s); running headless\n", SDL_GetError());
        if (win.window) SDL_DestroyWindow(win.window);
        win.window = nullptr;
        win.failed = true;
        return;
    }
    SDL_StartTextInput();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want = {}, have;
        want.freq = 22050;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 512;
        win.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (win.audio) SDL_PauseAudioDevice(win.audio, 0);
    }
}

void window_ensure_open() {
    if (!platform_state.want_window || win.window || win.failed) return;
    window_open_now();
}

static void window_present() {
    VideoState &vs = platform_state.video;
    int w = screen_width(), h = screen_height();
    if (win.texture && win.texture_geometry != vs.geometry) {
        SDL_DestroyTexture(win.texture);
        win.texture = nullptr;
    }
    if (!win.texture) {
        win.texture = SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_ARGB8888,
                                        SDL_TEXTUREACCESS_STREAMING, w, h);
        win.texture_geometry = vs.geometry;
        SDL_RenderSetLogicalSize(win.renderer, w, w * 3 / 4);
        if (!win.texture) return;
    }
    void *pixels;
    int pitch;
    if (SDL_LockTexture(win.texture, nullptr, &pixels, &pitch) != 0) return;
    bool ega = vs.geometry == GEOM_EGA;
    for (int y = 0; y < h; y++) {
        uint32_t *out = (uint32_t *)((uint8_t *)pixels + y * pitch);
        for (int x = 0; x < w; x++) {
            int p = screen_pixel(y, x);
            const uint8_t *c = ega ? ega_palette[p & 15] : mono_palette[p & 1];
            out[x] = 0xFF000000u | (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2];
        }
    }
    SDL_UnlockTexture(win.texture);
    SDL_RenderClear(win.renderer);
    SDL_RenderCopy(win.renderer, win.texture, nullptr, nullptr);
    SDL_RenderPresent(win.renderer);
    vs.dirty = false;
    win.last_present = SDL_GetTicks();
}

void window_present_if_due() {
    if (!win.window || !platform_state.video.dirty) return;
    if (SDL_GetTicks() - win.last_present < 16) return;
    window_present();
}

// BIOS scan codes of the keys the program knows, as negative raw keys.
int window_raw_key(int k, int mod) {
    bool shift = mod & KMOD_SHIFT, ctrl = mod & KMOD_CTRL, alt = mod & KMOD_ALT;
    if (k >= SDLK_F1 && k <= SDLK_F10) {
        int n = k - SDLK_F1;
        return -(alt ? 104 + n : ctrl ? 94 + n : shift ? 84 + n : 59 + n);
    }
    switch (k) {
    case SDLK_HOME: return ctrl ? -119 : -71;
    case SDLK_UP: return -72;
    case SDLK_PAGEUP: return ctrl ? -132 : -73;
    case SDLK_LEFT: return ctrl ? -115 : -75;
    case SDLK_RIGHT: return ctrl ? -116 : -77;
    case SDLK_END: return ctrl ? -117 : -79;
    case SDLK_DOWN: return -80;
    case SDLK_PAGEDOWN: return ctrl ? -118 : -81;
    case SDLK_INSERT: return -82;
    case SDLK_DELETE: return -83;
    case SDLK_TAB: return shift ? -15 : 9;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 13;
    case SDLK_ESCAPE: return 27;
    case SDLK_BACKSPACE: return ctrl ? 127 : 8;
    default: break;
    }
    if (k >= SDLK_a && k <= SDLK_z) {
        if (ctrl) return (int)(k - SDLK_a) + 1;
        if (alt) {
            static const char rows[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
            const char *p = (const char *)memchr(rows, (int)k, sizeof rows);
            if (p) return -(16 + (int)(p - rows));
        }
    }
    return 0;
}

void window_pump_events() {
    if (!win.window) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) platform_exit(0);
        if (e.type == SDL_KEYDOWN) {
            int key = window_raw_key(e.key.keysym.sym, e.key.keysym.mod);
            if (key) kbd_queue_push(key);
        } else if (e.type == SDL_TEXTINPUT) {
            unsigned char c = (unsigned char)e.text.text[0];
            if (c >= 32 && c < 127 && !(SDL_GetModState() & (KMOD_CTRL | KMOD_ALT)))
                kbd_queue_push(c);
        } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) {
            platform_state.video.dirty = true;
        }
    }
}

void window_click() {
    if (!win.audio || SDL_GetQueuedAudioSize(win.audio) > 4096) return;
    static int16_t pulse[44];
    for (int i = 0; i < 22; i++)
        pulse[i] = 8000;
    SDL_QueueAudio(win.audio, pulse, sizeof pulse);
}

void window_close() {
    if (win.audio) SDL_CloseAudioDevice(win.audio);
    if (win.texture) SDL_DestroyTexture(win.texture);
    if (win.renderer) SDL_DestroyRenderer(win.renderer);
    if (win.window) SDL_DestroyWindow(win.window);
    if (win.window || win.failed) SDL_Quit();
    win = Window{};
}

// Shows the last screen until the window is closed.
static void window_hold() {
    while (win.window) {
        if (platform_state.video.dirty) window_present();
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, 100)) {
            if (e.type == SDL_QUIT) return;
            if (e.type == SDL_WINDOWEVENT) platform_state.video.dirty = true;
        }
    }
}
#else
bool window_open() {
    return false;
}
void window_ensure_open() {}
void window_present_if_due() {}
void window_pump_events() {}
void window_click() {}
void window_close() {}
static void window_hold() {}
#endif

// ---- Life cycle ----

static void shutdown_at_exit() {
    platform_shutdown();
}

// A save's temporary file while it is being written: a signal that ends the
// program removes it, so an interrupted save leaves only the old file.
static char remove_on_signal_path[4096];
static volatile sig_atomic_t remove_on_signal_armed;

void platform_remove_on_signal(const char *path) {
    remove_on_signal_armed = 0;
    if (!path || strlen(path) >= sizeof remove_on_signal_path) return;
    strcpy(remove_on_signal_path, path);
    remove_on_signal_armed = 1;
}

static void shutdown_on_signal(int sig) {
    if (remove_on_signal_armed) unlink(remove_on_signal_path);
    platform_shutdown();
    _exit(128 + sig);
}

static bool display_wanted() {
    const char *d = getenv("QUADREL_DISPLAY");
    if (d && strcmp(d, "none") == 0) return false;
    if (d && strcmp(d, "window") == 0) return QUADREL_HAVE_SDL_BUILT;
    bool has_display = (getenv("DISPLAY") && *getenv("DISPLAY")) ||
                       (getenv("WAYLAND_DISPLAY") && *getenv("WAYLAND_DISPLAY"));
    return has_display && QUADREL_HAVE_SDL_BUILT;
}

void platform_init() {
    if (platform_state.initialised) return;
    platform_state.initialised = true;
    platform_state.shut_down = false;
    video_reset();
    platform_state.want_window = display_wanted();
    const char *d = getenv("QUADREL_DISPLAY");
    if (d && strcmp(d, "window") == 0 && !platform_state.want_window)
        fprintf(stderr, "quadrel: built without a window back end; running headless\n");
    platform_state.screenshot = getenv("QUADREL_SCREENSHOT");
    platform_state.screen_text = getenv("QUADREL_SCREEN_TEXT");
    clock_reset();
    keyboard_init(getenv("QUADREL_KEYBOARD"));
    atexit(shutdown_at_exit);
    signal(SIGTERM, shutdown_on_signal);
    signal(SIGINT, shutdown_on_signal);
    signal(SIGHUP, shutdown_on_signal);
    // A write beyond the file-size limit then fails (EFBIG) like one to a full
    // disk and is reported by its caller, instead of killing the program.
    signal(SIGXFSZ, SIG_IGN);
}

void platform_shutdown() {
    if (platform_state.shut_down) return;
    platform_state.shut_down = true;
    // Only a run that reached the graphics screen has one to show.
    if (platform_state.video.geometry != GEOM_NONE) {
        if (platform_state.screenshot && *platform_state.screenshot &&
            !write_screenshot(platform_state.screenshot))
            fprintf(stderr, "quadrel: cannot write %s\n", platform_state.screenshot);
        if (platform_state.screen_text && *platform_state.screen_text &&
            !write_screen_text(platform_state.screen_text))
            fprintf(stderr, "quadrel: cannot write %s\n", platform_state.screen_text);
    }
    terminal_restore();
    window_close();
    fflush(stdout);
}

void platform_exit(int status) {
    platform_shutdown();
    exit(status);
}

void platform_end_of_movie() {
    console_write("end of movie\n");
    if (window_open()) window_hold();
    platform_exit(0);
}

bool platform_has_window() {
    return window_open();
}

// The window stays open while a command runs; the terminal gets its normal
// line mode back so the command can read it.
void platform_release_display() {
    terminal_restore();
}
void platform_reclaim_display() {
    terminal_raw();
}

void platform_poll() {
    window_pump_events();
    window_present_if_due();
}

void platform_reset() {
    window_close();
    video_reset();
    keyboard_reset();
    platform_state.initialised = true; // tests run headless, whatever the environment
    platform_state.shut_down = false;
    platform_state.want_window = false;
    platform_state.screenshot = platform_state.screen_text = nullptr;
    clock_reset();
    platform_state.clock.pace = 1.0;
}
