#pragma once
// The file of a settings store: read whole, and replaced atomically under the writers' lock.
#include "settings/IniDocument.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>
#include <vector>

namespace settings {

// What the file was when it was read: one that differs now was written by someone else since.
struct FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeSec = 0;
    long long mtimeNsec = 0;
    bool operator==(const FileStamp&) const = default;
};

// A key set by this run, laid again over a file another writer changed.
struct SettingsChange {
    QString section;
    QString key;
    QByteArray value;
};

// The file's document and `stamp`; an empty document when there is no file. Throws Failure.
IniDocument readSettingsFile(const QString& path, FileStamp& stamp);

// The file that a write replaces: the end of a chain of symbolic links, so the links stay.
// Throws Failure for a loop of links, and for a link the kernel's protected-symlinks rule
// would not follow (another user's, in a sticky folder writable by all).
QString settingsLinkTarget(const QString& path);

// Removes the copies a killed save left beside the store, when no writer holds the lock.
void removeStaleSaveCopies(const QString& path);

// Replaces the file with `doc`. When it changed on disk since `stamp`, it is read again and
// `changes` are laid over it; `doc` and `stamp` then hold that. Throws Failure, and the old file
// stays as it was.
void writeSettingsFile(const QString& path, IniDocument& doc, FileStamp& stamp,
                       const std::vector<SettingsChange>& changes);

}  // namespace settings
