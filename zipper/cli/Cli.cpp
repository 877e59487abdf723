/*
 * Turns an argument list into an exit code: help and version are answered here, other runs go to
 * updateArchive, and the standard exceptions it throws become a message and a code. The outcome is
 * passed down by reference, so it is known even when the run ends in an exception. It is told to
 * the starter last, after both streams are flushed.
 */
#include "cli/Cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "base/Errors.h"
#include "base/Options.h"
#include "base/Reporter.h"
#include "cli/ArchiveUpdate.h"
#include "cli/TerminalProgress.h"
#include "posix/FullIo.h"

#ifndef PKZIP_VERSION
#define PKZIP_VERSION "1.5"
#endif

namespace pkzip {

namespace {

// The outcome for the starter that asked for it through the contract's status descriptor. Only a
// pipe above the standard descriptors is written to, so a variable left in the environment
// never sends the line into a file or a terminal.
void tellOutcome(Outcome outcome)
{
    const char* v = std::getenv(kStatusFdVariable);
    if (!v || !*v)
        return;
    char* end = nullptr;
    errno = 0;
    const long fd = std::strtol(v, &end, 10);
    struct stat st {};
    // strtol leaves `end` at the first character it did not use, so "7x" fails on *end and a
    // number too large for long fails on errno. "7" passes only if descriptor 7 is open and is a
    // pipe.
    if (*end != '\0' || errno != 0 || fd <= STDERR_FILENO || fd > INT_MAX || ::fstat(static_cast<int>(fd), &st) != 0
        || !S_ISFIFO(st.st_mode))
        return;
    const std::string_view line = statusLine(outcome);
    (void)quarno::posix::writeFull(static_cast<int>(fd), line.data(), line.size());
}

int runCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Progress* progress,
               Outcome& outcome)
{
    // Whether to be quiet is not known before parsing, so a bad option is reported through a
    // Reporter of its own.
    Reporter early(err, out, false, progress);
    Options opts;
    try {
        opts = parseOptions(args);
    } catch (const ZipError& e) {
        early.error(e.path, e.what());
        return e.code;
    }
    if (opts.action == Options::Action::Help) {
        out << usageText();
        return kOk;
    }
    if (opts.action == Options::Action::Version) {
        out << "PKZIP.EXE " PKZIP_VERSION "\n";
        return kOk;
    }
    Reporter rep(err, out, opts.quiet, progress);
    try {
        return updateArchive(opts, rep, &outcome);
    } catch (const ZipError& e) {
        rep.error(e.path.empty() ? opts.archive : e.path, e.what());
        return e.code;
    } catch (const std::bad_alloc&) {
        rep.error(opts.archive, "out of memory (archive left as it was)");
    } catch (const std::exception& e) {
        rep.error(opts.archive, std::string(e.what()) + " (archive left as it was)");
    }
    // Reached only from the two handlers that return no code themselves.
    return kError;
}

}  // namespace

int runCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Progress* progress)
{
    // This value stands for help, version and bad options, which never reach updateArchive.
    Outcome outcome = Outcome::NotWritten;
    const int code = runCommand(args, out, err, progress, outcome);
    out.flush();
    err.flush();
    tellOutcome(outcome);
    return code;
}

void prepareProcess()
{
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    // open() takes the lowest free number, so going upwards puts /dev/null on the very descriptor
    // found closed: with 0 and 2 closed, 0 is filled first, then 2.
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    std::ios::sync_with_stdio(false);
}

int runOnTerminal(const std::vector<std::string>& args)
{
    TerminalProgress terminal(STDERR_FILENO);
    // Without a terminal the object hears nothing, so its destructor has no line to wipe.
    return runCommandLine(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) ? &terminal : nullptr);
}

}  // namespace pkzip
