/*
 * Writes the report lines and keeps a status line below them on a terminal. All report output goes
 * through put, which remembers the first failure and then writes nothing more; finish tells it at
 * the end.
 */
#include "unattended/Report.h"

#include "posix/FullIo.h"
#include "posix/TerminalText.h"
#include "quarno_version.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace unattended {

using quarno::posix::shownLine;

void tellError(const std::string& text)
{
    const std::string line = std::string(QUARNO_TITLE) + ": " + shownLine(text) + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

// A closed output counts as failed from the start, so nothing is ever written to that descriptor.
Report::Report(bool closed)
    : terminal_(!closed && ::isatty(STDOUT_FILENO) == 1),
      failed_(closed),
      error_(closed ? EBADF : 0)
{}

bool Report::finish()
{
    if (failed_)
        tellError(std::string("the report could not be written to standard output: ") + std::strerror(error_)
                  + (error_ == EBADF ? " (standard output is closed)" : ""));
    return !failed_;
}

void Report::line(const std::string& text)
{
    clearStatus();
    put(shownLine(text) + "\n");
    if (!status_.empty())
        put(status_);
}

void Report::status(std::string text)
{
    if (!terminal_)
        return;
    winsize ws {};
    // One column stays free so that the text does not wrap, as "\r" returns only to the start of
    // the last row.
    const size_t width = ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1 ? ws.ws_col - 1u : 79u;
    text = shownLine(text);
    if (text.size() > width)
        text.resize(width);
    clearStatus();
    status_ = text;
    put(status_);
}

// Wipes the screen only; status_ stays, so line can draw it again.
void Report::clearStatus()
{
    if (!status_.empty())
        put("\r\033[K");
}

void Report::endStatus()
{
    clearStatus();
    status_.clear();
}

void Report::put(const std::string& text)
{
    if (!failed_ && !quarno::posix::writeFull(STDOUT_FILENO, text.data(), text.size())) {
        failed_ = true;
        // Read at once, before another call can change errno.
        error_ = errno;
    }
}

}  // namespace unattended
