#pragma once
#include <QString>

namespace settings {

// The per-user settings store: application -> section -> key -> text, kept in
// $XDG_CONFIG_HOME/<application>/<application>.ini (~/.config when unset).
//
// The file is read once, on first use, and kept in memory. A value is the raw bytes between
// the first `=` and the line end: no escapes, no quoting. Every line the program does not
// change stays byte for byte, line ends and a byte-order mark included. A stored value that
// is not valid UTF-8 keeps its bytes until a different text is saved under its key.
//
// A write replaces the file atomically (a temporary "<file>.quarno-save-XXXXXX" beside it,
// synced and renamed over it) under an advisory lock on "<file>.lock"; when the file changed on
// disk since it was read, it is read again and only this program's changed keys are laid over
// it, also when that happens between the read and the rename. The new file keeps the old one's
// owner, group, mode, access ACL and user.* attributes; where it cannot, the save throws Failure
// and the old file stays. Temporary copies that a killed save left are removed when the store
// is first read. A symbolic link stays a link: its target is replaced.
//
// A line the reader cannot take (a NUL or a carriage return in it, neither a section, an
// entry nor a comment) is left out and written back as it is; checkSettingsStore() tells it. A
// store that cannot be read at all (a folder, UTF-16, mostly lines that are not settings, no
// permission) throws Failure on every access and is never written. A failed write throws
// Failure; the same failure again is counted instead of thrown until a write succeeds, and a
// batch's commit throws it with that count. A store that may not be written (a read-only file
// or folder) is never replaced.
QString GetSetting(const QString& application, const QString& section, const QString& key,
                   const QString& defaultValue = QString());
// A value that could not be read back (a line break, a NUL, half of a surrogate pair) throws
// Failure and changes nothing.
void SaveSetting(const QString& application, const QString& section, const QString& key, const QString& value);

// Throws Failure, once per run, when the store holds lines that the reader left out.
void checkSettingsStore(const QString& application);

// Whether this run can save the store. When it cannot (its folder or file is read-only, or on a
// read-only file system), says why, once, and from then on every change is kept for this run only:
// nothing is written and no write fails. Empty when the store can be saved, or cannot be read
// (that failure is told by every access).
QString checkSettingsSavable(const QString& application);

// Where the store of an application lives.
QString settingsFilePath(const QString& application);

// The store's file with every symbolic link and relative part resolved, also before it
// exists: two paths that reach one store give the same text.
QString settingsStoreIdentity(const QString& application);

// From now on this process only reads stores: nothing beside them is created or removed (copies
// left by a killed save stay for the next writer), and every write throws Failure.
void readSettingsOnly();

// Holds every write in memory until the outermost batch ends, which writes each changed
// store once.
class SettingsBatch {
public:
    SettingsBatch();
    SettingsBatch(const SettingsBatch&) = delete;
    SettingsBatch& operator=(const SettingsBatch&) = delete;
    // Ends the batch if commit() did not (an exception is passing): the writes are still made,
    // and a failure is thrown by the store's next write instead of being lost.
    ~SettingsBatch();
    // Ends the batch; a failed write throws Failure (once per store, as any write).
    void commit();

private:
    bool open_ = true;
};

}  // namespace settings
