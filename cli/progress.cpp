#include "progress.h"

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace cli {

namespace {

size_t terminal_width()
{
    struct winsize ws;
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

// The file name as it can be shown on one line: control bytes become '?'
// and a long name keeps its end, where the file name proper is.
std::string printable(const std::string &file, size_t room)
{
    std::string shown;
    for (unsigned char c : file)
        shown += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
    if (room < 4)
        return {};
    if (shown.size() > room) {
        // Cut at a character boundary, not inside a UTF-8 sequence.
        size_t from = shown.size() - (room - 3);
        while (from < shown.size() && (static_cast<unsigned char>(shown[from]) & 0xC0) == 0x80)
            from++;
        shown = "..." + shown.substr(from);
    }
    return shown;
}

} // namespace

progress progress_start(size_t total, bool quiet, const char *verb)
{
    progress p;
    p.on = !quiet && total > 1 && isatty(STDERR_FILENO);
    p.total = total;
    p.verb = verb;
    return p;
}

void progress_show(progress &p, size_t done, const std::string &file)
{
    if (!p.on)
        return;
    char head[96];
    int n = snprintf(head, sizeof head, "quarlen: %zu/%zu done, %s ", done, p.total, p.verb);
    size_t width = terminal_width();
    // One column short of the width, so the terminal never wraps the line.
    size_t room = width > static_cast<size_t>(n) + 1 ? width - n - 1 : 0;
    fprintf(stderr, "\r\033[K%s%s", head, printable(file, room).c_str());
    fflush(stderr);
    p.drawn = true;
}

void progress_clear(progress &p)
{
    if (!p.drawn)
        return;
    fputs("\r\033[K", stderr);
    fflush(stderr);
    p.drawn = false;
}

} // namespace cli
