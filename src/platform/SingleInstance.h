#pragma once
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace platform {

// One running program per settings store, so two runs never overwrite each other's rows.
// The first start listens on a local socket that only its user may use, in $XDG_RUNTIME_DIR
// (or a private folder in /tmp), named after a hash of the store's identity; a later start
// on the same store asks that one to come forward and then ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& storeIdentity, QObject* parent = nullptr);
    ~SingleInstance() override;

    // False when a program already runs on this store and was asked to come forward. A
    // socket left behind by a run that was killed is replaced. Where no private place for
    // the socket exists, every start runs on its own.
    bool start();

    // The socket's path; empty when there is no private place for it.
    QString socketPath() const { return path_; }

signals:
    void activationRequested();

private:
    void answer(QLocalSocket* peer);

    QString path_;
    QLocalServer* server_ = nullptr;
};

}  // namespace platform
