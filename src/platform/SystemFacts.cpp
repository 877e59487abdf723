/*
 * Answers questions about the machine, its memory, the user and the host from Linux sources, in
 * the shape of the classic Windows calls. Each of the four queries first looks in the program
 * state for a replacement function and, when one is set, takes its answer instead of asking the
 * system. The memory query has two real sources: the text of /proc/meminfo and, when that cannot
 * be used, sysinfo(2). Both name queries end in one helper that settles whether the name fits the
 * caller's buffer.
 */
#include "platform/SystemFacts.h"

#include "platform/Failure.h"
#include "platform/ProgramState.h"

#include <pwd.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace platform {
namespace {

// The early return keeps total - avail from wrapping below zero and the division from a zero
// total. Adding half of total rounds to the nearest percent: total 8000 and avail 3000 give
// (500000 + 4000) / 8000 = 63.
uint32_t memoryLoad(uint64_t total, uint64_t avail)
{
    if (total == 0 || avail >= total)
        return 0;
    const uint64_t used = total - avail;
    // Rounded percentage; used * 100 cannot overflow for any real memory size.
    return static_cast<uint32_t>((used * 100 + total / 2) / total);
}

std::optional<std::string> realUserName()
{
    long room = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system names no limit, hence the fixed fallback.
    std::vector<char> scratch(room > 0 ? static_cast<size_t>(room) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    // A user id without an entry is no error to getpwuid_r: it returns 0 and leaves found null, so
    // both are tested.
    if (getpwuid_r(getuid(), &entry, scratch.data(), scratch.size(), &found) != 0 || !found || !found->pw_name)
        return std::nullopt;
    // pw_name points into scratch, so the name must be copied before this function returns.
    return std::string(found->pw_name);
}

std::optional<std::string> realComputerName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name) != 0)
        return std::nullopt;
    // gethostname need not terminate a name it had to cut short.
    name[HOST_NAME_MAX] = '\0';
    return std::string(name);
}

bool copyName(const std::optional<std::string>& name, char* buffer, uint32_t& size)
{
    if (!name)
        return false;
    // Room for a terminator is required although none is written: "anna" with size 4 fails and
    // sets size to 5, while with size 5 it copies four bytes and sets size to 4. A null buffer
    // thus serves to ask for the size. When there is no name at all, size keeps its value.
    if (!buffer || name->size() >= size) {
        size = static_cast<uint32_t>(name->size() + 1);
        return false;
    }
    std::memcpy(buffer, name->data(), name->size());
    size = static_cast<uint32_t>(name->size());
    return true;
}
}  // namespace

uint32_t processorTypeOf(const std::string& machine)
{
    if (machine == "x86_64" || machine == "amd64")
        return processor::AmdX8664;
    if (machine == "i386")
        return processor::Intel386;
    if (machine == "i486")
        return processor::Intel486;
    // The classic call reports every later x86 as a Pentium.
    if (machine == "i586" || machine == "i686")
        return processor::IntelPentium;
    if (machine == "ia64")
        return processor::IntelIa64;
    // rfind with position 0 is a prefix test, so "alphaev67" matches too, as "mips64" does below.
    if (machine.rfind("alpha", 0) == 0)
        return processor::Alpha21064;
    if (machine.rfind("mips", 0) == 0)
        return processor::MipsR4000;
    return 0;
}

void GetSystemInfo(SystemInfo& info)
{
    if (ProgramState::current().systemFacts.systemInfo) {
        ProgramState::current().systemFacts.systemInfo(info);
        return;
    }
    // Clears what the caller left in the record, so processorType stays 0 when uname fails.
    info = SystemInfo {};
    utsname u {};
    if (uname(&u) == 0)
        info.processorType = processorTypeOf(u.machine);
    const long page = sysconf(_SC_PAGESIZE);
    info.pageSize = page > 0 ? static_cast<uint32_t>(page) : 0;
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    info.numberOfProcessors = cpus > 0 ? static_cast<uint32_t>(cpus) : 0;
}

std::optional<MemoryStatus> memoryStatusFromMeminfo(const std::string& text)
{
    std::optional<uint64_t> memTotal, memAvailable;
    uint64_t swapTotal = 0, swapFree = 0;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        uint64_t kb = 0;
        // A line without a number after its first word is skipped. The unit behind the number is
        // not read; the kernel gives these sizes in units of 1024 bytes.
        if (!(fields >> key >> kb))
            continue;
        const uint64_t bytes = kb * 1024;
        if (key == "MemTotal:")
            memTotal = bytes;
        else if (key == "MemAvailable:")
            memAvailable = bytes;
        else if (key == "SwapTotal:")
            swapTotal = bytes;
        else if (key == "SwapFree:")
            swapFree = bytes;
    }
    // Older kernels print no MemAvailable line; the empty result then sends GlobalMemoryStatus on
    // to sysinfo. Missing swap lines merely count as no swap.
    if (!memTotal || !memAvailable)
        return std::nullopt;
    MemoryStatus s;
    s.totalPhys = *memTotal;
    s.availPhys = std::min(*memAvailable, *memTotal);
    s.dwMemoryLoad = memoryLoad(s.totalPhys, s.availPhys);
    s.totalPageFile = s.totalPhys + swapTotal;
    s.availPageFile = s.availPhys + std::min(swapFree, swapTotal);
    return s;
}

void GlobalMemoryStatus(MemoryStatus& status)
{
    // Kept aside because both real sources fill a fresh record, whose dwLength of 0 would
    // otherwise overwrite the caller's.
    const uint32_t length = status.dwLength;
    if (ProgramState::current().systemFacts.memoryStatus) {
        ProgramState::current().systemFacts.memoryStatus(status);
        return;
    }
    std::ifstream file("/proc/meminfo");
    if (file) {
        std::ostringstream text;
        text << file.rdbuf();
        if (const auto s = memoryStatusFromMeminfo(text.str())) {
            status = *s;
            status.dwLength = length;
            return;
        }
    }
    struct sysinfo si {};
    if (sysinfo(&si) != 0)
        throw failureFromErrno(errno, QStringLiteral("sysinfo"));
    // sysinfo counts memory in blocks of mem_unit bytes; a unit of 0 is taken as single bytes.
    const uint64_t unit = si.mem_unit ? si.mem_unit : 1;
    MemoryStatus s;
    s.dwLength = length;
    s.totalPhys = uint64_t {si.totalram} * unit;
    // This sum leaves out the page cache, so the load usually comes out higher here than from
    // MemAvailable.
    s.availPhys = std::min<uint64_t>((uint64_t {si.freeram} + si.bufferram) * unit, s.totalPhys);
    s.dwMemoryLoad = memoryLoad(s.totalPhys, s.availPhys);
    s.totalPageFile = s.totalPhys + uint64_t {si.totalswap} * unit;
    s.availPageFile = s.availPhys + uint64_t {si.freeswap} * unit;
    status = s;
}

bool GetUserNameA(char* buffer, uint32_t& size)
{
    return copyName(ProgramState::current().systemFacts.userName ? ProgramState::current().systemFacts.userName()
                                                                 : realUserName(),
                    buffer, size);
}

bool GetComputerNameA(char* buffer, uint32_t& size)
{
    return copyName(ProgramState::current().systemFacts.computerName
                        ? ProgramState::current().systemFacts.computerName()
                        : realComputerName(),
                    buffer, size);
}

// Replaces all four functions at once: a member left empty in the argument drops an override set
// earlier.
void setSystemFactsOverride(SystemFactsOverride o) { ProgramState::current().systemFacts = std::move(o); }

}  // namespace platform
