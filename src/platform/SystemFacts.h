#pragma once
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// Processor types in the classic numbering (dwProcessorType).
namespace processor {
constexpr uint32_t Intel386 = 386;
constexpr uint32_t Intel486 = 486;
constexpr uint32_t IntelPentium = 586;
constexpr uint32_t IntelIa64 = 2200;
constexpr uint32_t MipsR4000 = 4000;
constexpr uint32_t Alpha21064 = 21064;
constexpr uint32_t AmdX8664 = 8664;
}  // namespace processor

// The parts of the classic SYSTEM_INFO record this platform can answer.
struct SystemInfo {
    uint32_t processorType = 0;  // 0 when the architecture has no classic number
    uint32_t pageSize = 0;
    uint32_t numberOfProcessors = 0;
};
void GetSystemInfo(SystemInfo& info);
// The classic processor type of a machine name as uname(2) reports it ("x86_64" -> 8664).
uint32_t processorTypeOf(const std::string& machine);

// The classic memory status record, widened to 64 bits so large memories keep their size.
// Available physical memory counts what can be handed out without swapping (MemAvailable).
struct MemoryStatus {
    uint32_t dwLength = 0;
    uint32_t dwMemoryLoad = 0;  // percent of physical memory in use, 0 to 100
    uint64_t totalPhys = 0;
    uint64_t availPhys = 0;
    uint64_t totalPageFile = 0;  // physical memory plus swap: what can be committed
    uint64_t availPageFile = 0;
    uint64_t totalVirtual = 0;  // 0: a 64-bit address space has no useful figure here
    uint64_t availVirtual = 0;
};
// Throws Failure when neither /proc/meminfo nor sysinfo(2) answers.
void GlobalMemoryStatus(MemoryStatus& status);
// The memory status from the text of /proc/meminfo; nullopt when a needed line is missing.
std::optional<MemoryStatus> memoryStatusFromMeminfo(const std::string& text);

// The logged-on user's name (password database) and the host name, written into the buffer
// without a terminator. On entry size is the room in the buffer; on success it becomes the
// length written. False when the name cannot be read or does not fit (size is then the room
// it needs, terminator included).
bool GetUserNameA(char* buffer, uint32_t& size);
bool GetComputerNameA(char* buffer, uint32_t& size);

// Test seams; an empty function restores the real source. A name source answers nullopt
// when the name cannot be read; a memory source may throw Failure.
struct SystemFactsOverride {
    std::function<void(SystemInfo&)> systemInfo;
    std::function<void(MemoryStatus&)> memoryStatus;
    std::function<std::optional<std::string>()> userName;
    std::function<std::optional<std::string>()> computerName;
};
void setSystemFactsOverride(SystemFactsOverride o);

}  // namespace platform
