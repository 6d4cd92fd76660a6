// The signals that end the program (SIGTERM, SIGINT, SIGHUP) and the save's
// temporary file they must not leave behind.
//
// A handler may interrupt anything, the allocator and stdio included, so it
// only notes the signal, removes the temporary file (unlink is safe there)
// and wakes whoever waits: a byte down a pipe for the work thread's sleeps and
// key waits, a semaphore post for the thread that started the program. The
// program itself then ends the normal way, screenshot and screen text
// included: the work thread looks at the note wherever it waits or loops
// for long (key waits, pacing sleeps, each record loaded or saved, each Ctrl-A
// test), and when it is busy elsewhere for longer (a long calculation or
// redraw), the waiting thread ends the program in its place.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/platform_state.h"

namespace {

// How long the work thread has to notice a signal itself before the waiting
// thread ends the program.
const long GRACE_NS = 250L * 1000 * 1000;

volatile sig_atomic_t ending_signal; // the signal that ends the program, 0 none
int wake_pipe[2] = {-1, -1};         // the work thread's sleeps watch the read end
sem_t waiter_wake;                   // the waiting thread sleeps on it
volatile sig_atomic_t waiter_ready;

// The save's temporary file. The path is written only while unarmed; the
// lock keeps the waiting thread from ending the program between the file's
// creation and its arming.
char temp_path[4096];
volatile sig_atomic_t temp_armed;
pthread_mutex_t temp_lock = PTHREAD_MUTEX_INITIALIZER;

void wake_all() {
    int saved = errno;
    if (wake_pipe[1] >= 0) {
        char c = 0;
        ssize_t ignored = write(wake_pipe[1], &c, 1); // a full pipe is awake already
        (void)ignored;
    }
    if (waiter_ready) sem_post(&waiter_wake);
    errno = saved;
}

// While the keyboard is the key source, SIGINT and SIGTERM ask to close, as
// F2 does (a save under way then completes); a second one before the program
// took the first (it is busy and does not answer) ends it as any other
// signal does.
void note_signal(int sig) {
    if ((sig == SIGINT || sig == SIGTERM) && platform_state.keyboard_source &&
        !platform_state.close_requested && !ending_signal) {
        platform_state.close_requested = 1;
        wake_all();
        return;
    }
    if (temp_armed) unlink(temp_path);
    if (!ending_signal) ending_signal = sig;
    wake_all();
}

void catch_signal(int sig) {
    struct sigaction a = {};
    a.sa_handler = note_signal;
    sigemptyset(&a.sa_mask);
    sigaction(sig, &a, nullptr);
}

void remove_temp_file() {
    if (temp_armed) unlink(temp_path);
    temp_armed = 0;
}

} // namespace

void signals_install() {
    if (wake_pipe[0] < 0 && pipe(wake_pipe) == 0) {
        for (int fd : wake_pipe) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    catch_signal(SIGTERM);
    catch_signal(SIGINT);
    catch_signal(SIGHUP);
}

void signals_reset() {
    ending_signal = 0;
    signal_drain_wake();
}

int signal_wake_fd() {
    return wake_pipe[0];
}

void signal_drain_wake() {
    char buf[64];
    if (wake_pipe[0] >= 0)
        while (read(wake_pipe[0], buf, sizeof buf) > 0) {
        }
}

int platform_ending_signal() {
    return ending_signal;
}

void platform_end_if_signalled() {
    int sig = ending_signal;
    if (!sig) return;
    pthread_mutex_lock(&temp_lock);
    remove_temp_file();
    pthread_mutex_unlock(&temp_lock);
    platform_exit(128 + sig);
}

int platform_create_temp_file(char *templ) {
    // The signals that end the program wait while the file is made and
    // armed, so none can come in between.
    sigset_t ending, before;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &ending, &before);
    pthread_mutex_lock(&temp_lock);
    int fd = mkstemp(templ);
    temp_armed = 0;
    if (fd >= 0 && strlen(templ) < sizeof temp_path) {
        strcpy(temp_path, templ);
        temp_armed = 1;
    }
    pthread_mutex_unlock(&temp_lock);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return fd;
}

void platform_forget_temp_file() {
    pthread_mutex_lock(&temp_lock);
    temp_armed = 0;
    pthread_mutex_unlock(&temp_lock);
}

void signals_prepare_waiter() {
    if (!waiter_ready && sem_init(&waiter_wake, 0, 0) == 0) waiter_ready = 1;
}

void signals_wake_waiter() {
    if (waiter_ready) sem_post(&waiter_wake);
}

// Sleeps until the work thread ends (finished) or a signal that ends the
// program has gone unanswered for the grace period; then ends the program
// from here: the temporary file removed, the captures written, status
// 128 + the signal.
void signals_wait(const std::atomic<bool> &finished) {
    while (!finished) {
        if (!waiter_ready) {
            struct timespec t = {0, 20 * 1000 * 1000};
            nanosleep(&t, nullptr);
            continue;
        }
        if (sem_wait(&waiter_wake) != 0 || finished || !ending_signal) continue;
        struct timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += GRACE_NS;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_sec++;
            until.tv_nsec -= 1000000000L;
        }
        while (!finished && sem_timedwait(&waiter_wake, &until) == 0) {
        }
        if (finished) break;
        int sig = ending_signal;
        pthread_mutex_lock(&temp_lock); // held to the end: no new file is armed
        remove_temp_file();
        if (shutdown_from_waiter()) _exit(128 + sig);
        pthread_mutex_unlock(&temp_lock);
    }
}
