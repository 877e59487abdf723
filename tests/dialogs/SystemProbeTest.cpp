/*
 * Sets machine facts in the fixture's fake, then compares what a stdCSystem answers with the
 * expected figures. Processor, mode and version are taken when an object is created, so the fake
 * must be filled before that. Memory, names and folders are read at each call, so one object can
 * follow a changing fake. A fact that cannot be read gives zero or an empty string, and
 * reportedLocations() shows which failures were also reported, in order. Where the real machine is
 * wanted, the test first swaps the fake for an empty override.
 */
#include "SysInfoFixture.h"

#include <QSysInfo>

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

using ProbeTest = SysInfoTest;

TEST_F(ProbeTest, SystemKindDecidesDosVersionAndModeAtCreation)
{
    struct Case {
        const char* name;
        bool readable;
        uint32_t platformId;
        int16_t dosMajor, dosMinor;
        const char* mode;
        int16_t winMajor, winMinor;
    };
    // The last row keeps the NT platform id but makes the version unreadable. The answers are then
    // those of a system that is not NT, 7.0 and "Windows 95", with a Windows version of 0.0.
    const Case cases[] = {
        {"NT", true, platform::kPlatformWin32NT, 5, 10, "Windows NT", 4, 0},
        {"not NT", true, platform::kPlatformWin32Windows, 7, 0, "Windows 95", 4, 0},
        {"version unreadable", false, platform::kPlatformWin32NT, 7, 0, "Windows 95", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.versionReadable = c.readable;
        fake.platformId = c.platformId;
        // Created inside the loop because mode and versions are fixed at creation; an object made
        // before it would answer the same for each row.
        const stdCSystem sys;
        EXPECT_EQ(sys.DosMajor(), c.dosMajor);
        EXPECT_EQ(sys.DosMinor(), c.dosMinor);
        EXPECT_EQ(sys.Mode(), QString::fromLatin1(c.mode));
        EXPECT_EQ(sys.WinMajor(), c.winMajor);
        EXPECT_EQ(sys.WinMinor(), c.winMinor);
        EXPECT_TRUE(sys.HasCoprocessor());
        EXPECT_TRUE(sys.HasPaging());
        EXPECT_TRUE(sys.IsUnder32());
    }
    // An unreadable version is a quiet fallback: it leaves no message.
    EXPECT_TRUE(testsupport::messages().empty());
}

TEST_F(ProbeTest, VersionTooLargeForSixteenBitsIsReportedAndLeftAtZero)
{
    // An int16_t ends at 32767. The value is refused, not wrapped to 40000 - 65536 = -25536.
    fake.major = 40000;
    const stdCSystem sys;
    EXPECT_EQ(sys.WinMajor(), 0);
    EXPECT_EQ(sys.WinMinor(), 0);
    EXPECT_EQ(reportedLocations(), QStringList {QStringLiteral("stdCSystem.Class_Initialize")});
    EXPECT_EQ(sys.Processor(), QStringLiteral("586"));  // the steps before still ran
}

TEST_F(ProbeTest, ProcessorTable)
{
    // Only exact numbers have a name: 2200 lies between R2000 and R3000 and is still "Unknown", as
    // is 0.
    const std::pair<uint32_t, const char*> cases[] = {
        {386, "386"},    {486, "486"},      {586, "586"},      {2000, "R2000"}, {3000, "R3000"},
        {4000, "R4000"}, {21064, "A21064"}, {8664, "Unknown"}, {0, "Unknown"},  {2200, "Unknown"},
    };
    for (const auto& [type, name] : cases) {
        fake.processorType = type;
        // A new object for each type, since the processor is read at creation.
        EXPECT_EQ(stdCSystem().Processor(), QString::fromLatin1(name)) << type;
    }
}

TEST_F(ProbeTest, MachineArchitectureGivesClassicProcessorType)
{
    // 8664 has no name in the processor table, so an x86_64 machine ends up as "Unknown"; an
    // architecture without a classic number gives 0.
    EXPECT_EQ(platform::processorTypeOf("x86_64"), 8664u);
    EXPECT_EQ(platform::processorTypeOf("i386"), 386u);
    EXPECT_EQ(platform::processorTypeOf("i686"), 586u);
    EXPECT_EQ(platform::processorTypeOf("aarch64"), 0u);

    // With the override empty, GetSystemInfo asks the machine itself. The expected type comes from
    // uname(), so the check holds on whatever architecture runs it.
    platform::setSystemFactsOverride({});
    utsname u {};
    ASSERT_EQ(uname(&u), 0);
    platform::SystemInfo info;
    platform::GetSystemInfo(info);
    EXPECT_EQ(info.processorType, platform::processorTypeOf(u.machine));
    EXPECT_GT(info.pageSize, 0u);
    EXPECT_GT(info.numberOfProcessors, 0u);
    if (std::string(u.machine) == "x86_64") {
        EXPECT_EQ(stdCSystem().Processor(), QStringLiteral("Unknown"));
    }
}

TEST_F(ProbeTest, FreeMemoryIsWholeKilobytesReadAtEachRead)
{
    // Bytes are divided by 1024 and the rest is dropped: 2047 gives 1, and 1023 gives 0.
    const std::pair<uint64_t, int64_t> cases[] = {
        {1024, 1},
        {1023, 0},
        {2047, 1},
        {0, 0},
        {12u * 1024 * 1024, 12288},
        // 2 GB and more: the true figure, not a wrapped 32-bit one.
        {uint64_t {2} << 30, 2097152},
        {uint64_t {5} << 30, 5242880},
    };
    const stdCSystem sys;
    for (const auto& [bytes, kb] : cases) {
        fake.availPhys = bytes;
        EXPECT_EQ(sys.FreeMemory(), kb) << bytes;
    }
}

TEST_F(ProbeTest, FreeResourcesFiguresAllFollowTheMemoryLoadOfTheMoment)
{
    const stdCSystem sys;
    // The free share is 100 minus the load: 37 gives 63, and 90 gives 10 below. The same object
    // answers both, so the load is not kept from creation.
    fake.memoryLoad = 37;
    EXPECT_EQ(sys.FreeResources(), 63);
    EXPECT_EQ(sys.FreeUserResources(), 63);
    EXPECT_EQ(sys.FreeGdiResources(), 63);
    fake.memoryLoad = 90;
    EXPECT_EQ(sys.FreeResources(), 10);
    EXPECT_EQ(sys.FreeGdiResources(), 10);
}

TEST_F(ProbeTest, UnreadableMemoryIsReportedUnderTheReadPropertyAndGivesZero)
{
    fake.memoryFails = true;
    const stdCSystem sys;
    EXPECT_EQ(sys.FreeMemory(), 0);
    EXPECT_EQ(sys.FreeResources(), 0);
    EXPECT_EQ(sys.FreeUserResources(), 0);
    // One message for each failed read, in the order of the reads above; reordering those calls
    // changes this list.
    EXPECT_EQ(reportedLocations(),
              (QStringList {QStringLiteral("stdCSystem.FreeMemory"), QStringLiteral("stdCSystem.FreeResources"),
                            QStringLiteral("stdCSystem.FreeUserResources")}));
}

TEST_F(ProbeTest, UserAndMachineNamesReadableOrEmpty)
{
    const std::string longHost(64, 'h');
    struct Case {
        std::optional<std::string> user, machine;
        QString wantUser, wantMachine;
    };
    // 79 characters and their closing NUL just fill 80 bytes, so 79 is the longest user name
    // answered and 80 gives an empty one.
    const Case cases[] = {
        {"jdoe", "ALPHA", QStringLiteral("jdoe"), QStringLiteral("ALPHA")},
        {std::nullopt, std::nullopt, QString(), QString()},
        // Host names here reach 64 characters; the whole name is answered.
        {std::string(79, 'u'), longHost, QString(79, QLatin1Char('u')), QString::fromStdString(longHost)},
        // A user name longer than the classic 80-character buffer cannot be read.
        {std::string(80, 'u'), "", QString(), QString()},
    };
    const stdCSystem sys;
    for (const Case& c : cases) {
        fake.user = c.user;
        fake.machine = c.machine;
        EXPECT_EQ(sys.User(), c.wantUser);
        EXPECT_EQ(sys.Machine(), c.wantMachine);
    }
    // A name that cannot be read is empty without a message, unlike a failed memory read.
    EXPECT_TRUE(testsupport::messages().empty());
}

TEST_F(ProbeTest, FoldersAreThoseOfTheCommonFolderHelpers)
{
    const stdCSystem sys;
    EXPECT_EQ(sys.WindowsDir(), QStringLiteral("/opt/win/"));
    EXPECT_EQ(sys.SystemDir(), QStringLiteral("/opt/win/system/"));
    // With no folder known the answer is empty, not a lone "/". The object already exists, so the
    // folder is looked up at each call.
    fake.windowsDir.clear();
    EXPECT_EQ(sys.WindowsDir(), QString());
}

TEST_F(ProbeTest, SharedInstanceIsCreatedOnceOnFirstUse)
{
    // Must come before the first shared() call: it shows that nothing was created ahead of need.
    EXPECT_EQ(fake.systemInfoCalls, 0);
    stdCSystem& first = stdCSystem::shared();
    EXPECT_EQ(fake.systemInfoCalls, 1);
    // Changed after creation on purpose. The shared object keeps 586 and "Windows 95", and the
    // call count stays at 1.
    fake.processorType = 486;
    fake.platformId = platform::kPlatformWin32NT;
    EXPECT_EQ(&stdCSystem::shared(), &first);
    EXPECT_EQ(fake.systemInfoCalls, 1);
    EXPECT_EQ(first.Processor(), QStringLiteral("586"));
    EXPECT_EQ(first.Mode(), QStringLiteral("Windows 95"));
}

TEST_F(ProbeTest, RealFactsOfThisMachine)
{
    platform::setSystemFactsOverride({});
    platform::MemoryStatus status;
    // The caller fills in the length before the call, and the call leaves it as it was.
    status.dwLength = 32;
    platform::GlobalMemoryStatus(status);
    EXPECT_EQ(status.dwLength, 32u);
    EXPECT_GT(status.totalPhys, 0u);
    EXPECT_LE(status.availPhys, status.totalPhys);
    EXPECT_LE(status.dwMemoryLoad, 100u);
    // The page file total counts memory and swap together, so without swap the two are equal.
    EXPECT_GE(status.totalPageFile, status.totalPhys);

    const stdCSystem sys;
    EXPECT_GT(sys.FreeMemory(), 0);
    const passwd* pw = getpwuid(getuid());
    // getpwuid() may find no entry; stop here, before pw is dereferenced.
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(sys.User(), QString::fromLocal8Bit(pw->pw_name));
    EXPECT_EQ(sys.Machine(), QSysInfo::machineHostName());
    EXPECT_TRUE(testsupport::messages().empty());
}

TEST(MeminfoText, AvailableMemoryAndLoadFromProcMeminfo)
{
    // MemFree and MemAvailable differ widely here, so using the wrong one shows in the load:
    // (8000000 - 2000000) / 8000000 is 75 %, while MemFree would give nearly 99 %.
    const std::string text = "MemTotal:        8000000 kB\nMemFree:          100000 kB\nMemAvailable:    2000000 kB\n"
                             "SwapTotal:       1000000 kB\nSwapFree:         400000 kB\n";
    const auto s = platform::memoryStatusFromMeminfo(text);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->totalPhys, 8000000ull * 1024);
    EXPECT_EQ(s->availPhys, 2000000ull * 1024);  // MemAvailable, not MemFree
    EXPECT_EQ(s->dwMemoryLoad, 75u);
    // Memory plus swap: 8000000 + 1000000 kB in total, and 2000000 + 400000 kB available.
    EXPECT_EQ(s->totalPageFile, 9000000ull * 1024);
    EXPECT_EQ(s->availPageFile, 2400000ull * 1024);

    // Without MemAvailable there is no answer at all; MemFree does not stand in for it.
    EXPECT_FALSE(platform::memoryStatusFromMeminfo("MemTotal: 8000000 kB\nMemFree: 100000 kB\n"));
    EXPECT_FALSE(platform::memoryStatusFromMeminfo(""));
}
