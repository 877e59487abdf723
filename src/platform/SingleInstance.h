#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace platform {

// One running program per settings store, so two runs never overwrite each other's rows.
//
// The guard is a lock held for the whole run on "<store>.run.lock" beside the store's file (all
// links resolved): it is one file whichever path reaches it (links, bind mounts), and whoever
// runs on the store meets it, whatever their runtime folder. The running program also listens
// on a local socket that only its user may use, in a private runtime folder ($XDG_RUNTIME_DIR,
// /run/user/<uid>, or $TMPDIR/quarno-<uid>, the first that is this user's alone), named after
// the device and inode of the store's folder and the file's name; a later start asks it over
// that socket to come forward. A lock file that another user's run left (root's window on this
// user's settings, killed) is removed when no one holds a lock on it.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // storeFile: the store's file with its links resolved (settingsStoreIdentity).
    explicit SingleInstance(const QString& storeFile, QObject* parent = nullptr);
    // Lets the lock go, closes the socket and removes both files.
    ~SingleInstance() override;

    enum class Start {
        Run,  // this run holds the store (or the store cannot be written by anyone here)
        HandedOver,  // another run holds it and was asked to come forward
        HeldElsewhere,  // another run holds it and could not be asked
        Failed,  // the lock could not be taken: whether another run holds it is unknown
    };
    Start start();

    // What a start hands to the running window instead of only asking it to come forward:
    // paths to open and lines naming what was not taken. Set before start().
    void setHandOver(const QStringList& paths, const QStringList& refused);

    // The socket's path; empty when there is no private place for it.
    QString socketPath() const { return socketPath_; }
    QString lockPath() const { return lockPath_; }
    // Why the guard is weaker than it should be or failed, for the user; empty when all is well.
    const QStringList& problems() const { return problems_; }

signals:
    void activationRequested();
    // A later start handed these over; activationRequested() came just before.
    void openRequested(const QStringList& paths, const QStringList& refused);

private:
    enum class Answer { Answered, Silent, NoServer };
    Answer askToComeForward();
    enum class Foreign { Retry, Held, Unknown };
    Foreign clearForeignLock();
    void listen();
    void answer(QLocalSocket* peer);

    QString lockPath_;
    QString socketPath_;
    QStringList problems_;
    QStringList handPaths_;
    QStringList handRefused_;
    int fd_ = -1;
    QLocalServer* server_ = nullptr;
};

}  // namespace platform
