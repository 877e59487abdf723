#include "posix/QtLocale.h"

#include <clocale>
#include <cstdlib>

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
    const char* name = all && *all ? "LC_ALL" : "LC_CTYPE";
    if (const char* old = std::getenv(name))
        was_ = old;
    if (::setenv(name, "C.UTF-8", 1) == 0)
        variable_ = name;
}

void QtUtf8Locale::giveBack()
{
    if (!variable_)
        return;
    if (was_)
        ::setenv(variable_, was_->c_str(), 1);
    else
        ::unsetenv(variable_);
    variable_ = nullptr;
}

}  // namespace quarno::posix
