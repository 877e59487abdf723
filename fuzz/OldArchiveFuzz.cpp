// libFuzzer target: the archive reader on any bytes. It may refuse them, never crash or
// read outside what it was given.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "base/Errors.h"
#include "format/OldArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = ::memfd_create("archive", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (::write(fd, data, size) == static_cast<ssize_t>(size)) {
        try {
            const pkzip::OldArchive a = pkzip::OldArchive::read(fd, "fuzz.zip");
            for (size_t i = 0; i < a.size(); ++i) {
                const auto [begin, end] = a.span(i);
                if (begin > end || end > size || a.firstOfName(i) > i)
                    __builtin_trap();
            }
            if (a.prefixSize() > size)
                __builtin_trap();
        } catch (const pkzip::ZipError&) {}
    }
    ::close(fd);
    return 0;
}
