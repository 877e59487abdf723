#pragma once
#include "platform/SystemFacts.h"

#include <QString>

#include <cstdint>

// Answers questions about the machine and the running system. Versions, processor and mode are
// fixed at creation; the memory figures and the two names are asked of the platform at every
// read; the two folders come from the common folder helpers at every read. Every property is
// guarded: a failure is reported and the property answers 0, false or an empty text.
class stdCSystem {
public:
    stdCSystem();  // the creation steps, guarded as "stdCSystem.Class_Initialize"

    // The one instance the program shares, created on first use.
    static stdCSystem& shared();

    // Free physical memory in whole kilobytes, read now; 64 bits so that memories of 2 GB and
    // more show their true size.
    int64_t FreeMemory() const;
    // Percentage of physical memory not in use, read now.
    int32_t FreeResources() const;
    int32_t FreeUserResources() const;
    int32_t FreeGdiResources() const;
    int16_t WinMajor() const { return winMajor_; }
    int16_t WinMinor() const { return winMinor_; }
    int16_t DosMajor() const { return dosMajor_; }
    int16_t DosMinor() const { return dosMinor_; }
    bool HasCoprocessor() const { return hasCoprocessor_; }
    bool HasPaging() const { return hasPaging_; }
    bool IsUnder32() const { return isUnder32_; }
    QString Processor() const { return processor_; }
    QString Mode() const { return mode_; }
    // The folders of GetWindowsDir and GetWindowsSysDir, with their closing separator.
    QString WindowsDir() const;
    QString SystemDir() const;
    QString User() const;
    QString Machine() const;

    // The processor table: the name shown for a classic processor type.
    static QString processorName(uint32_t processorType);

private:
    int32_t freePercent(const char* location) const;

    int16_t winMajor_ = 0;
    int16_t winMinor_ = 0;
    int16_t dosMajor_ = 0;
    int16_t dosMinor_ = 0;
    bool hasCoprocessor_ = false;
    bool hasPaging_ = false;
    bool isUnder32_ = false;
    QString processor_;
    QString mode_;
    platform::SystemInfo systemInfo_;
};
