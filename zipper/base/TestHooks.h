#pragma once
// The hooks tests use to steer a run, read from the environment once; each is inert unless its
// variable is set, so a user's run never sees them. Every hook of the zipper is here:
//   PKZIP_TEST_THREAD_STARTS=<n>     n threads start; every later start fails as a process limit would
//   PKZIP_TEST_READ_GATE=<file>      the file is created before the first source is opened, and no
//                                    source is opened until it has been removed again; <file>.listed
//                                    is created once every file is listed
//   PKZIP_TEST_UNSIZED_CAP=<bytes>   lowers the 64 MiB read of a file that reports size 0
//   PKZIP_TEST_COMMIT_GATE=<socket>  a byte is sent to and one awaited from a listener on the socket
//                                    just before the old archive is checked for changes
//   PKZIP_TEST_NO_URING              small files are read with plain calls, as without io_uring
//   PKZIP_TEST_RACY_NS=<ns>          the margin before the run's start within which a file's time
//                                    is not trusted for its remembered state
//   PKZIP_TEST_CLOSE_WINDOW_MS=<ms>  the progress window closes this long after it is shown
#include <cstdint>
#include <optional>

namespace pkzip {

struct TestHooks {
    std::optional<long> threadStarts;
    const char* readGate = nullptr;
    std::optional<uint64_t> unsizedCap;
    const char* commitGate = nullptr;
    bool noUring = false;
    std::optional<int64_t> racyNs;
    std::optional<int> closeWindowMs;
};

// The hooks of this process, read on first use.
const TestHooks& testHooks();

// Tells a test that holds the reading back that the listing is over (see the read gate).
void markListed();

}  // namespace pkzip
