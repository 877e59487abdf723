/*
 * Reads the test variables into one record shared by the whole process, and creates the marker
 * file that tells a test the listing is over.
 */
#include "base/TestHooks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace pkzip {

namespace {

TestHooks readHooks()
{
    TestHooks h;
    if (const char* v = std::getenv("PKZIP_TEST_THREAD_STARTS"))
        h.threadStarts = std::atol(v);
    h.readGate = std::getenv("PKZIP_TEST_READ_GATE");
    if (const char* v = std::getenv("PKZIP_TEST_UNSIZED_CAP"))
        h.unsizedCap = std::strtoull(v, nullptr, 10);
    h.commitGate = std::getenv("PKZIP_TEST_COMMIT_GATE");
    // Being set is enough, even to an empty value.
    h.noUring = std::getenv("PKZIP_TEST_NO_URING") != nullptr;
    if (const char* v = std::getenv("PKZIP_TEST_RACY_NS"))
        h.racyNs = std::strtoll(v, nullptr, 10);
    if (const char* v = std::getenv("PKZIP_TEST_CLOSE_WINDOW_MS"))
        h.closeWindowMs = std::atoi(v);
    return h;
}

}  // namespace

const TestHooks& testHooks()
{
    // Initialised once, even when several threads ask first; a variable set later turns no hook
    // on.
    static const TestHooks hooks = readHooks();
    return hooks;
}

void markListed()
{
    if (!testHooks().readGate)
        return;
    const std::string listed = std::string(testHooks().readGate) + ".listed";
    // A marker that already exists is simply opened; a failure is ignored.
    const int fd = ::open(listed.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

}  // namespace pkzip
