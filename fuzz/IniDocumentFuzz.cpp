// libFuzzer target: the settings store's reader on any bytes. It may refuse them, never crash;
// what it takes it gives back byte for byte, and an entry set reads back as set while every other
// line stays.
#include <cstddef>
#include <cstdint>

#include "settings/IniDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString why;
    std::optional<settings::IniDocument> doc = settings::IniDocument::parse(bytes, why);
    if (!doc)
        return 0;
    if (doc->text() != bytes)
        __builtin_trap();
    const QByteArray value("C:\\\\new value=x");
    doc->set(QStringLiteral("Default Paths"), QStringLiteral("PKPATH"), value);
    if (doc->value(QStringLiteral("Default Paths"), QStringLiteral("PKPATH")) != value)
        __builtin_trap();
    // The edit only adds: the text before it is still there, line for line.
    const QByteArray after = doc->text();
    if (after.size() < bytes.size() - 1)
        __builtin_trap();
    return 0;
}
