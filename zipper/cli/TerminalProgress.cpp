/*
 * Adds up the bytes found and packed and redraws one line in place: carriage return, text, erase
 * to the end. packed() skips draws that come before next_, and shown_ remembers whether a line is
 * on screen, so wipe() writes nothing when there is none.
 */
#include "cli/TerminalProgress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "posix/FullIo.h"
#include "posix/TerminalText.h"

namespace pkzip {

namespace {
void writeAll(int fd, const std::string& s)
{
    (void)quarno::posix::writeFull(fd, s.data(), s.size());  // a progress line is not worth a failure
}
}  // namespace

std::string TerminalProgress::sizeText(uint64_t bytes)
{
    static const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    double v = static_cast<double>(bytes);
    size_t u = 0;
    // The second condition stops at the last unit: 1536 bytes become "1.5 KiB", while 2048 TiB
    // stay "2048.0 TiB".
    while (v >= 1024 && u + 1 < std::size(units)) {
        v /= 1024;
        ++u;
    }
    char buf[32];
    if (u == 0) {
        std::snprintf(buf, sizeof buf, "%llu bytes", static_cast<unsigned long long>(bytes));
    } else {
        std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
    }
    return buf;
}

std::string TerminalProgress::line(uint64_t done, uint64_t total, const std::string& path, size_t width)
{
    // The total grows while files are still being listed.
    total = std::max(total, done);
    // With total raised to at least done, this cannot pass 100, and a total of 0 never divides.
    const int percent = total ? static_cast<int>(done * 100 / total) : 0;
    std::string s = "PKZIP.EXE: " + std::to_string(percent) + "% " + sizeText(done) + " of " + sizeText(total) + " ";
    // One column stays free, as a full row could wrap the cursor and "\r" would then return to the
    // wrong row.
    if (s.size() + 1 >= width)
        return s.substr(0, width > 0 ? width - 1 : 0);
    const std::string name = quarno::posix::shownName(path);
    const size_t room = width - 1 - s.size();
    if (name.size() <= room)
        return s + name;
    if (room <= 3)
        return s;
    // The end of the name is kept: 30 bytes with room for 20 lose the first 13 and show "..." and
    // the last 17.
    size_t from = name.size() - (room - 3);
    while (from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80)
        ++from;  // whole characters
    return s + "..." + name.substr(from);
}

void TerminalProgress::packed(const std::string& path, uint64_t bytes)
{
    // Counted before the time check, so a skipped draw loses no bytes.
    done_ += bytes;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_)
        return;
    next_ = now + std::chrono::milliseconds(200);
    winsize ws {};
    const size_t width = ::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
    writeAll(fd_, "\r" + line(done_, total_, path, width) + "\033[K");
    shown_ = true;
}

void TerminalProgress::wipe()
{
    if (!shown_)
        return;
    writeAll(fd_, "\r\033[K");
    shown_ = false;
}

}  // namespace pkzip
