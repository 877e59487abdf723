#include "posix/QtLocale.h"

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

namespace quarno::posix {

namespace {

// What the C library makes of `name` as the character set's locale ("" reads the environment):
// the locale it resolves to, or nothing for a name it does not know. The process's own locale is
// left as it was.
std::optional<std::string> resolvedCharacterSet(const char* name)
{
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string before = current ? current : "C";
    const char* resolved = std::setlocale(LC_CTYPE, name);
    std::optional<std::string> out;
    if (resolved)
        out = resolved;
    std::setlocale(LC_CTYPE, before.c_str());
    return out;
}

}  // namespace

QtUtf8Locale::QtUtf8Locale()
{
    const auto chosen = resolvedCharacterSet("");
    if (!chosen || (*chosen != "C" && *chosen != "POSIX") || !resolvedCharacterSet("C.UTF-8"))
        return;
    const char* all = std::getenv("LC_ALL");
    variable_.lend(all && *all ? "LC_ALL" : "LC_CTYPE", "C.UTF-8");
}

}  // namespace quarno::posix
