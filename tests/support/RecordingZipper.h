#pragma once
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTest>

#include <vector>

namespace testsupport {

// A zipper that records its arguments, NUL-separated, and the show state and screen it was
// given, one file for each start in a folder of its own; it ends with the code in
// QUARNO_TEST_EXIT (0 when unset) and, when QUARNO_TEST_OUTCOME is set, writes that outcome
// to the status descriptor it was given. The window's rows and the unattended run both start it.
class RecordingZipper {
public:
    RecordingZipper() : dir_(tempDir() + "/records")
    {
        QDir().mkpath(dir_);
        qputenv("QUARNO_TEST_RECORD", QFile::encodeName(dir_ + "/run"));
        path_ = tempDir() + "/record zipper.sh";
        QFile f(path_);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\n"
                "{ for a in \"$@\"; do printf '%s\\0' \"$a\"; done; printf 'show=%s\\0' \"$QUARNO_SHOW_STATE\";"
                " printf 'screen=%s\\0' \"$QUARNO_SCREEN\"; }"
                " > \"$QUARNO_TEST_RECORD.tmp.$$\" && mv \"$QUARNO_TEST_RECORD.tmp.$$\" \"$QUARNO_TEST_RECORD.$$\"\n"
                "[ -n \"$QUARNO_TEST_OUTCOME\" ] && eval \"printf 'outcome %s\\n' \\\"\\$QUARNO_TEST_OUTCOME\\\" "
                ">&$QUARNO_STATUS_FD\"\n"
                "exit \"${QUARNO_TEST_EXIT:-0}\"\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    RecordingZipper(const RecordingZipper&) = delete;
    RecordingZipper& operator=(const RecordingZipper&) = delete;
    ~RecordingZipper() { qunsetenv("QUARNO_TEST_RECORD"); }

    const QString& path() const { return path_; }

    // Forgets what the starts so far recorded.
    void clear() const
    {
        for (const QString& name : QDir(dir_).entryList({"run.*"}, QDir::Files))
            QFile::remove(dir_ + "/" + name);
    }

    // The argument lists recorded, once there are n of them (or fewer, when they never come).
    std::vector<QStringList> records(size_t n) const
    {
        std::vector<QStringList> out;
        (void)QTest::qWaitFor(
            [&] {
                out = read();
                return out.size() >= n;
            },
            10000);
        return out;
    }

private:
    std::vector<QStringList> read() const
    {
        std::vector<QStringList> out;
        for (const QString& name : QDir(dir_).entryList({"run.*"}, QDir::Files)) {
            if (name.startsWith("run.tmp"))
                continue;
            QFile f(dir_ + "/" + name);
            f.open(QIODevice::ReadOnly);
            QStringList args = QString::fromUtf8(f.readAll()).split(QChar(0));
            args.removeLast();
            out.push_back(args);
        }
        return out;
    }

    QString dir_;
    QString path_;
};

}  // namespace testsupport
