#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "cli/Cli.h"
#include "io/Walker.h"
#include "window/ShowState.h"

namespace {

// Re-zipping many small files is mostly first touches of memory, and on virtual
// machines a page fault costs more than the work around it. So the whole program
// shares one heap, grown once up front and backed by transparent huge pages
// where the system offers them on request.
void prepareHeap()
{
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    constexpr size_t kHeap = 64u << 20, kHuge = 2u << 20;
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kHeap * 2));
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeap));
    mallopt(M_TOP_PAD, static_cast<int>(kHuge));
    const auto from = reinterpret_cast<uintptr_t>(::sbrk(0));
    // Only address space: pages come when touched. (volatile: the pair is not to be optimised away)
    void* volatile block = std::malloc(kHeap - kHuge);
    std::free(block);
    const auto to = reinterpret_cast<uintptr_t>(::sbrk(0));
    const uintptr_t begin = (from + kHuge - 1) & ~(kHuge - 1), end = to & ~(kHuge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

// The kernel grows a process's descriptor table by doubling, and while threads share the
// table each growth waits for an RCU grace period, milliseconds on a virtual machine, with
// the listing or a reader stalled. A listing keeps its folders open, so the table is grown
// here, once, while the process still has one thread.
void reserveDescriptors()
{
    constexpr int kMost = 4096;  // 32 KiB of table; trees with more folders grow it later
    const int want = std::min(kMost, pkzip::maxOpenFolders() + 256);
    const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, want - 1);
    if (fd >= 0)
        ::close(fd);
}

}  // namespace

int main(int argc, char** argv)
{
    pkzip::prepareProcess();
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (pkzip::windowWanted(args))
        pkzip::execWindowProgram(argv);
    prepareHeap();
    reserveDescriptors();
    return pkzip::runOnTerminal(args);
}
