// How the stand-in screen reaches the user and the tests: the start and end of
// the platform layer, the SDL2 window (when built in and asked for), the PNG
// screenshot and the text capture of the character cells.
//
// The window never slows the drawing: frame-buffer writes only mark the
// screen dirty, and the picture is presented from key tests, clock waits and
// every so many writes, at most about sixty times a second. Headless runs pay
// for none of it. The screenshot and the screen text are written exactly once
// however the program ends: platform_exit, a return from main (atexit), or a
// terminating signal (see signals.cpp).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#if QUADREL_HAVE_PNG
#include <png.h>
#endif

#include "platform/keymap.h"
#include "platform/platform.h"
#include "platform/platform_state.h"
#if QUADREL_HAVE_SDL
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#define QUADREL_HAVE_SDL_BUILT true

// The SDL2 library is loaded when a window is first opened, not at start-up:
// a headless run never pays for it and its dozens of shared libraries. Every
// SDL function the window uses is called through a pointer found in it.
#define QUADREL_SDL_FUNCTIONS(X)                                                                   \
    X(SDL_CloseAudioDevice)                                                                        \
    X(SDL_CreateRenderer)                                                                          \
    X(SDL_CreateTexture)                                                                           \
    X(SDL_CreateWindow)                                                                            \
    X(SDL_DestroyRenderer)                                                                         \
    X(SDL_DestroyTexture)                                                                          \
    X(SDL_DestroyWindow)                                                                           \
    X(SDL_GetCurrentVideoDriver)                                                                   \
    X(SDL_GetDesktopDisplayMode)                                                                   \
    X(SDL_GetError)                                                                                \
    X(SDL_GetQueuedAudioSize)                                                                      \
    X(SDL_GetTicks)                                                                                \
    X(SDL_Init)                                                                                    \
    X(SDL_InitSubSystem)                                                                           \
    X(SDL_LockTexture)                                                                             \
    X(SDL_OpenAudioDevice)                                                                         \
    X(SDL_PauseAudioDevice)                                                                        \
    X(SDL_PollEvent)                                                                               \
    X(SDL_QueueAudio)                                                                              \
    X(SDL_Quit)                                                                                    \
    X(SDL_RenderClear)                                                                             \
    X(SDL_RenderCopy)                                                                              \
    X(SDL_RenderPresent)                                                                           \
    X(SDL_RenderSetIntegerScale)                                                                   \
    X(SDL_RenderSetLogicalSize)                                                                    \
    X(SDL_SetError)                                                                                \
    X(SDL_SetHint)                                                                                 \
    X(SDL_SetRenderDrawColor)                                                                      \
    X(SDL_SetWindowMinimumSize)                                                                    \
    X(SDL_SetWindowTitle)                                                                          \
    X(SDL_StartTextInput)                                                                          \
    X(SDL_UnlockTexture)                                                                           \
    X(SDL_WaitEventTimeout)

namespace sdl {
#define QUADREL_SDL_POINTER(name) decltype(&::name) name = nullptr;
QUADREL_SDL_FUNCTIONS(QUADREL_SDL_POINTER)
#undef QUADREL_SDL_POINTER
bool loaded = false;
char why[160] = "";
} // namespace sdl

// Loads the library and finds every function (once); false with sdl::why
// saying what failed.
static bool load_sdl() {
    if (sdl::loaded) return true;
    void *lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char *e = dlerror();
        snprintf(sdl::why, sizeof sdl::why, "%s", e ? e : "the SDL2 library cannot be loaded");
        return false;
    }
#define QUADREL_SDL_FIND(name)                                                                     \
    sdl::name = reinterpret_cast<decltype(sdl::name)>(dlsym(lib, #name));                          \
    if (!sdl::name) {                                                                              \
        snprintf(sdl::why, sizeof sdl::why, "the SDL2 library has no %s", #name);                  \
        dlclose(lib);                                                                              \
        return false;                                                                              \
    }
    QUADREL_SDL_FUNCTIONS(QUADREL_SDL_FIND)
#undef QUADREL_SDL_FIND
    sdl::loaded = true;
    return true;
}

#define SDL_CloseAudioDevice sdl::SDL_CloseAudioDevice
#define SDL_CreateRenderer sdl::SDL_CreateRenderer
#define SDL_CreateTexture sdl::SDL_CreateTexture
#define SDL_CreateWindow sdl::SDL_CreateWindow
#define SDL_DestroyRenderer sdl::SDL_DestroyRenderer
#define SDL_DestroyTexture sdl::SDL_DestroyTexture
#define SDL_DestroyWindow sdl::SDL_DestroyWindow
#define SDL_GetCurrentVideoDriver sdl::SDL_GetCurrentVideoDriver
#define SDL_GetDesktopDisplayMode sdl::SDL_GetDesktopDisplayMode
#define SDL_GetError sdl::SDL_GetError
#define SDL_GetQueuedAudioSize sdl::SDL_GetQueuedAudioSize
#define SDL_GetTicks sdl::SDL_GetTicks
#define SDL_Init sdl::SDL_Init
#define SDL_InitSubSystem sdl::SDL_InitSubSystem
#define SDL_LockTexture sdl::SDL_LockTexture
#define SDL_OpenAudioDevice sdl::SDL_OpenAudioDevice
#define SDL_PauseAudioDevice sdl::SDL_PauseAudioDevice
#define SDL_PollEvent sdl::SDL_PollEvent
#define SDL_QueueAudio sdl::SDL_QueueAudio
#define SDL_Quit sdl::SDL_Quit
#define SDL_RenderClear sdl::SDL_RenderClear
#define SDL_RenderCopy sdl::SDL_RenderCopy
#define SDL_RenderPresent sdl::SDL_RenderPresent
#define SDL_RenderSetIntegerScale sdl::SDL_RenderSetIntegerScale
#define SDL_RenderSetLogicalSize sdl::SDL_RenderSetLogicalSize
#define SDL_SetError sdl::SDL_SetError
#define SDL_SetHint sdl::SDL_SetHint
#define SDL_SetRenderDrawColor sdl::SDL_SetRenderDrawColor
#define SDL_SetWindowMinimumSize sdl::SDL_SetWindowMinimumSize
#define SDL_SetWindowTitle sdl::SDL_SetWindowTitle
#define SDL_StartTextInput sdl::SDL_StartTextInput
#define SDL_UnlockTexture sdl::SDL_UnlockTexture
#define SDL_WaitEventTimeout sdl::SDL_WaitEventTimeout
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

// One palette index a pixel: the colour number itself. A build without
// libpng (the page) has no screenshot file: its tests read the canvas.
#if QUADREL_HAVE_PNG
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
#else
bool write_screenshot(const char *) {
    return false;
}
#endif

const uint8_t *palette_rgb(int colour) {
    return platform_state.video.geometry == GEOM_EGA ? ega_palette[colour & 15]
                                                     : mono_palette[colour & 1];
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
    bool failed;      // could not open: run headless
    KeyEvents events; // key presses, releases and text so far
    char title[64];   // the title bar as last set
};
static Window win;

bool window_open() {
    return win.window != nullptr;
}

// Opens the sound device with standard error silenced: without a sound card
// the audio libraries print their failures there, which would only confuse.
static void open_audio() {
    fflush(stderr);
    int saved = dup(2), null_fd = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null_fd >= 0) dup2(null_fd, 2);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want = {}, have;
        want.freq = 22050;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 512;
        win.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (win.audio) SDL_PauseAudioDevice(win.audio, 0);
    }
    fflush(stderr);
    if (saved >= 0 && null_fd >= 0) dup2(saved, 2);
    if (saved >= 0) close(saved);
    if (null_fd >= 0) close(null_fd);
}

static void window_open_failed() {
    fprintf(stderr, "quadrel: no window (%s); running headless\n",
            sdl::loaded ? SDL_GetError() : sdl::why);
    win.failed = true;
    // Keys typed for the window come from a terminal instead.
    if (platform_state.input_mode != INPUT_MOVIE) keyboard_use_stdin();
}

static void window_open_now() {
    if (!load_sdl()) {
        window_open_failed();
        return;
    }
    // The program handles SIGINT and SIGTERM itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        window_open_failed();
        return;
    }
    // Without a display SDL falls back on drivers that show nothing: a window
    // there could never be seen or closed, and the end of the movie would
    // wait for ever.
    const char *driver = SDL_GetCurrentVideoDriver();
    if (driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0)) {
        SDL_SetError("no usable display: only SDL's %s video driver started", driver);
        window_open_failed();
        return;
    }
    // The picture is 4:3 like the monitors of the time; the frame buffer's
    // width is scaled by the largest whole factor that fits the desktop. The
    // window may be resized: the picture then takes the largest whole factor
    // that fits, still 4:3, on a black surround.
    int w = screen_width(), h = w * 3 / 4, k = 1;
    SDL_DisplayMode dm;
    if (SDL_GetDesktopDisplayMode(0, &dm) == 0)
        while ((k + 1) * w <= dm.w * 9 / 10 && (k + 1) * h <= dm.h * 9 / 10)
            k++;
    win.window = SDL_CreateWindow("Quadrel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, k * w,
                                  k * h, SDL_WINDOW_RESIZABLE);
    win.renderer = win.window ? SDL_CreateRenderer(win.window, -1, 0) : nullptr;
    if (!win.renderer) {
        if (win.window) SDL_DestroyWindow(win.window);
        win.window = nullptr;
        window_open_failed();
        return;
    }
    SDL_SetWindowMinimumSize(win.window, w, h);
    SDL_StartTextInput();
    open_audio();
}

void window_ensure_open() {
    if (!platform_state.want_window || win.window || win.failed) return;
    window_open_now();
}

// "NAME.QDL - Quadrel" for the worksheet of the current window.
static void update_title() {
    const char *name = platform_state.title_source ? platform_state.title_source() : nullptr;
    char title[sizeof win.title];
    if (name && *name)
        snprintf(title, sizeof title, "%s - Quadrel", name);
    else
        snprintf(title, sizeof title, "Quadrel");
    if (strcmp(title, win.title) == 0) return;
    snprintf(win.title, sizeof win.title, "%s", title);
    SDL_SetWindowTitle(win.window, title);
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
        SDL_RenderSetIntegerScale(win.renderer, SDL_TRUE);
        if (!win.texture) return;
    }
    void *pixels;
    int pitch;
    if (SDL_LockTexture(win.texture, nullptr, &pixels, &pitch) != 0) return;
    for (int y = 0; y < h; y++) {
        uint32_t *out = (uint32_t *)((uint8_t *)pixels + y * pitch);
        for (int x = 0; x < w; x++) {
            const uint8_t *c = palette_rgb(screen_pixel(y, x));
            out[x] = 0xFF000000u | (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2];
        }
    }
    SDL_UnlockTexture(win.texture);
    update_title();
    SDL_SetRenderDrawColor(win.renderer, 0, 0, 0, 255);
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

static_assert(SDLK_F1 == keycode_of_usage(SDL_SCANCODE_F1) && SDLK_UP == keycode_of_usage(82) &&
                  SDLK_KP_0 == keycode_of_usage(98) && SDLK_RETURN == 13 && SDLK_DELETE == 127,
              "the key table numbers keys as SDL does");

static int key_mods(int mod) {
    return (mod & KMOD_SHIFT ? KEY_MOD_SHIFT : 0) | (mod & KMOD_CTRL ? KEY_MOD_CTRL : 0) |
           (mod & KMOD_ALT ? KEY_MOD_ALT : 0);
}

// The keypad's keys by position, whatever the layout calls them.
static int keypad_keycode(const SDL_Keysym &k) {
    int code = SDL_SCANCODE_TO_KEYCODE(k.scancode);
    bool keypad = keypad_digit(code) >= 0 || k.scancode == SDL_SCANCODE_KP_PERIOD ||
                  k.scancode == SDL_SCANCODE_KP_ENTER;
    return keypad ? code : k.sym;
}

static int event_mods(int mod) {
    int m = key_mods(mod) | (mod & KMOD_NUM ? KEY_EVENT_NUM_LOCK : 0);
    if ((mod & KMOD_RALT) && !(mod & (KMOD_LALT | KMOD_CTRL))) m |= KEY_EVENT_RIGHT_ALT_ONLY;
    return m;
}

int window_raw_key(int k, int mod) {
    KeyEvents e = {};
    int keys[KEY_EVENT_KEYS_MAX];
    int n = key_event_press(&e, k, event_mods(mod) & ~KEY_EVENT_RIGHT_ALT_ONLY, keys);
    return n ? keys[0] : 0;
}

static void push_keys(const int *keys, int n) {
    for (int i = 0; i < n; i++)
        kbd_queue_push(keys[i]);
}

void window_pump_events() {
    if (!win.window) return;
    SDL_Event e;
    int keys[KEY_EVENT_KEYS_MAX];
    // Events stay queued in SDL while the key buffer has no room for what one
    // could give: nothing typed is lost.
    while (platform_state.keyboard.count <= (int)KEY_QUEUE_SIZE - (int)KEY_EVENT_KEYS_MAX &&
           SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) {
            if (!platform_state.keyboard_source) platform_exit(0);
            platform_state.close_requested = 1;
        } else if (e.type == SDL_KEYDOWN) {
            // Judged by the press itself: the modifier state SDL keeps may
            // already be that of later events waiting in the queue.
            const SDL_Keysym &k = e.key.keysym;
            push_keys(keys,
                      key_event_press(&win.events, keypad_keycode(k), event_mods(k.mod), keys));
        } else if (e.type == SDL_KEYUP) {
            bool alt = e.key.keysym.sym == SDLK_LALT || e.key.keysym.sym == SDLK_RALT;
            push_keys(keys, key_event_release(&win.events, alt, keys));
        } else if (e.type == SDL_TEXTINPUT) {
            push_keys(keys, key_event_text(&win.events, e.text.text, keys));
        } else if (e.type == SDL_WINDOWEVENT) {
            platform_state.video.dirty = true; // exposed, resized: draw again
        }
    }
}

void window_wait_event(int ms) {
    if (win.window) SDL_WaitEventTimeout(nullptr, ms);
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
    if ((win.window || win.failed) && sdl::loaded) SDL_Quit();
    win = Window{};
}

// Shows the last screen until the window is closed.
void window_hold() {
    while (win.window) {
        platform_end_if_signalled();
        if (platform_state.video.dirty) window_present();
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, 100)) {
            if (e.type == SDL_QUIT) return;
            if (e.type == SDL_WINDOWEVENT) platform_state.video.dirty = true;
        }
    }
}
#elif !defined(__EMSCRIPTEN__) // the page's canvas: canvas.cpp
bool window_open() {
    return false;
}
void window_ensure_open() {}
void window_present_if_due() {}
void window_pump_events() {}
void window_wait_event(int) {}
void window_click() {}
void window_close() {}
void window_hold() {}
#endif

#ifndef __EMSCRIPTEN__
void platform_files_changed() {}
bool platform_has_command_processor() {
    return true;
}
#endif

// ---- Life cycle ----

static void shutdown_at_exit() {
    platform_shutdown();
}

static int input_mode_from_env() {
    const char *s = getenv("QUADREL_INPUT");
    if (!s || !*s || strcmp(s, "movie") == 0) return INPUT_MOVIE;
    if (strcmp(s, "keyboard") == 0) return INPUT_KEYBOARD;
    if (strcmp(s, "movie,keyboard") == 0) return INPUT_MOVIE_THEN_KEYBOARD;
    fprintf(stderr,
            "quadrel: QUADREL_INPUT is movie, keyboard or movie,keyboard, not %s; "
            "using movie\n",
            s);
    return INPUT_MOVIE;
}

#ifdef __EMSCRIPTEN__
// The page's canvas is always there.
static bool display_wanted() {
    return true;
}
#else
static bool display_wanted() {
    const char *d = getenv("QUADREL_DISPLAY");
    if (d && strcmp(d, "none") == 0) return false;
    if (d && strcmp(d, "terminal") == 0) {
        platform_state.want_terminal = true;
        return false;
    }
    bool has_display = (getenv("DISPLAY") && *getenv("DISPLAY")) ||
                       (getenv("WAYLAND_DISPLAY") && *getenv("WAYLAND_DISPLAY"));
    if (d && strcmp(d, "window") == 0) {
        if (!QUADREL_HAVE_SDL_BUILT)
            fprintf(stderr, "quadrel: built without a window back end; running headless\n");
        else if (!has_display)
            fprintf(stderr, "quadrel: no window (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                            "running headless\n");
        return QUADREL_HAVE_SDL_BUILT && has_display;
    }
    bool want = has_display && QUADREL_HAVE_SDL_BUILT;
    if (d && *d)
        fprintf(stderr, "quadrel: QUADREL_DISPLAY is window, terminal or none, not %s; using %s\n",
                d, want ? "window" : "none");
    return want;
}
#endif

void platform_init() {
    if (platform_state.initialised) return;
    platform_state.initialised = true;
    platform_state.shut_down = false;
#ifdef __EMSCRIPTEN__
    // The page's file system starts with a umask that leaves saved files
    // unreadable; files are made as a shell would make them.
    umask(022);
#endif
    video_reset();
    platform_state.want_terminal = false;
    platform_state.want_window = display_wanted();
    platform_state.screenshot = getenv("QUADREL_SCREENSHOT");
    platform_state.screen_text = getenv("QUADREL_SCREEN_TEXT");
    platform_state.input_mode = input_mode_from_env();
    platform_state.record_path = getenv("QUADREL_RECORD");
    platform_state.keyboard_source = 0;
    platform_state.close_requested = 0;
    clock_reset();
    keyboard_init(getenv("QUADREL_KEYBOARD"));
    atexit(shutdown_at_exit);
    signals_install();
    // A write beyond the file-size limit then fails (EFBIG) like one to a full
    // disk and is reported by its caller, instead of killing the program.
    signal(SIGXFSZ, SIG_IGN);
    // A printer device that is a pipe whose reader has gone: the write fails
    // (EPIPE) and the print job says so, instead of the program being killed.
    signal(SIGPIPE, SIG_IGN);
}

// The screenshot and the screen text; only a run that reached the graphics
// screen has one to show.
static void write_captures() {
    if (platform_state.video.geometry == GEOM_NONE) return;
    if (platform_state.screenshot && *platform_state.screenshot &&
        !write_screenshot(platform_state.screenshot))
        fprintf(stderr, "quadrel: cannot write %s\n", platform_state.screenshot);
    if (platform_state.screen_text && *platform_state.screen_text &&
        !write_screen_text(platform_state.screen_text))
        fprintf(stderr, "quadrel: cannot write %s\n", platform_state.screen_text);
}

// Held while the program shuts down, so that the waiting thread, ending the
// program in the work thread's place, never writes the captures beside it.
static pthread_mutex_t shutdown_lock = PTHREAD_MUTEX_INITIALIZER;

void platform_shutdown() {
    pthread_mutex_lock(&shutdown_lock);
    if (!platform_state.shut_down) {
        platform_state.shut_down = true;
        write_captures();
        terminal_display_close();
        terminal_restore();
        window_close();
        fflush(stdout);
    }
    pthread_mutex_unlock(&shutdown_lock);
}

bool shutdown_from_waiter() {
    // A work thread stuck in its own shutdown (a capture path that blocks)
    // does not keep the program from ending.
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 2;
    if (pthread_mutex_timedlock(&shutdown_lock, &until) != 0) return true;
    if (platform_state.shut_down) {
        pthread_mutex_unlock(&shutdown_lock); // the work thread is ending it
        return false;
    }
    platform_state.shut_down = true;
    // The window belongs to the work thread; ending the process closes it.
    write_captures();
    terminal_display_restore_on_signal();
    terminal_restore();
    return true;
}

void platform_exit(int status) {
    platform_shutdown();
    exit(status);
}

void platform_end_of_movie() {
    console_write("end of movie\n");
    if (window_open()) window_hold();
    terminal_display_hold();
    platform_exit(0);
}

// The window stays open while a command runs; the terminal gets its main
// screen and its normal line mode back so the command can use it.
void platform_release_display() {
    terminal_display_release();
    terminal_restore();
}
void platform_reclaim_display() {
    terminal_raw();
    terminal_display_reclaim();
}

void platform_reset() {
    window_close();
    video_reset();
    keyboard_reset();
    platform_state.initialised = true; // tests run headless, whatever the environment
    platform_state.shut_down = false;
    platform_state.want_window = false;
    platform_state.want_terminal = false;
    platform_state.screenshot = platform_state.screen_text = nullptr;
    platform_state.input_mode = INPUT_MOVIE;
    platform_state.record_path = nullptr;
    platform_state.tested_key_watcher = nullptr;
    platform_state.keyboard_source = 0;
    platform_state.close_requested = 0;
    signals_reset();
    clock_reset();
    platform_state.clock.pace = 1.0;
}
