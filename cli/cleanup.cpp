/*
 * Keeps one path in a volatile pointer that the signal handler reads and unlinks; the handler then
 * restores the default action and raises the signal again.
 */
#include "cleanup.h"

#include <csignal>
#include <initializer_list>
#include <unistd.h>

namespace cli {

namespace {

const char *volatile g_tracked = nullptr;

void on_signal(int sig)
{
    const char *path = g_tracked;
    if (path)
        unlink(path); // async-signal-safe
    signal(sig, SIG_DFL);
    raise(sig);
}

} // namespace

void cleanup_install()
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        signal(sig, on_signal);
}

void cleanup_track(const char *path) { g_tracked = path; }

void cleanup_untrack() { g_tracked = nullptr; }

} // namespace cli
