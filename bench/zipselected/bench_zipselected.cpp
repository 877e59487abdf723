// How long Zip Selected takes to start twenty zippers, and whether any zombie is left.
#include "common/QuarnoApplication.h"
#include "platform/LoadedForms.h"
#include "platform/MessageBox.h"
#include "workbench/AppContext.h"
#include "workbench/FQuarnoMain.h"
#include "workbench/PathField.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// Goes by each process's stat line in /proc, where the state and the parent's id follow the name
// in parentheses: "812 (sh) Z 800 ..." counts when this process is 800.
int zombieChildren()
{
    int count = 0;
    const QString self = QString::number(::getpid());
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + pid + "/stat");
        // A process may end between the listing and this open, and other folders in /proc have no
        // such file.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The name may itself hold spaces and parentheses, so only the last one ends it; the 2
        // below skips it and the space.
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[0] == "Z" && fields[1] == self.toLatin1())
            ++count;
    }
    return count;
}
}  // namespace

int main(int argc, char** argv)
{
    // Qt reads this while the application object is constructed, so it must be set before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    AppContext context;
    QuarnoApplication app(argc, argv);
    platform::setEndProgramHandler([] {});
    int messages = 0;
    platform::setMessageSink([&](const QString&, const QString&, platform::MsgLook) { ++messages; });

    const QString zipper = home.path() + "/PKZIP.EXE";
    QFile z(zipper);
    z.open(QIODevice::WriteOnly);
    z.write("#!/bin/sh\nexit 0\n");
    // Linux refuses to execute a file still open for writing, so the script is closed before the
    // first round.
    z.close();
    z.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    auto* w = new FQuarnoMain;
    w->Load();
    w->tbxPkPath()->setText(zipper);
    for (int i = 1; i <= FQuarnoMain::kRows; ++i) {
        w->tbxSourcePath(i)->setText(QString("/nonexistent/%1/*.*").arg(i));
        w->tbxDestPath(i)->setText(home.path() + QString("/%1.zip").arg(i));
    }
    w->SelectAll();

    std::vector<double> ms;
    for (int round = 0; round < 15; ++round) {
        QElapsedTimer t;
        t.start();
        w->ZipSelected();
        ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        // Outside the timed part: gives the scripts just started time to end before the next
        // round.
        QThread::msleep(100);
    }
    std::sort(ms.begin(), ms.end());
    // Sleeping runs no event loop, so a child that waits for this thread's events to be reaped
    // still counts as a zombie.
    QThread::msleep(500);
    const int zombies = zombieChildren();
    std::printf("Zip Selected, 20 rows: median %.1f ms, best %.1f ms, worst %.1f ms (target < 50 ms)\n",
                ms[ms.size() / 2], ms.front(), ms.back());
    std::printf("zombie children after the runs: %d (target 0); messages shown: %d (expected 0)\n", zombies, messages);
    delete w;
    // With 15 sorted times the median is ms[7]; the worst time is printed but does not decide the
    // exit code.
    return (ms[ms.size() / 2] < 50.0 && zombies == 0 && messages == 0) ? 0 : 1;
}
