#pragma once
#include <QObject>

class QSocketNotifier;

namespace platform {

// Turns SIGTERM, SIGHUP and SIGINT into a Qt signal on the event loop, so the session
// ending closes the program through its ordinary shutdown.
class SessionSignals : public QObject {
    Q_OBJECT
public:
    explicit SessionSignals(QObject* parent = nullptr);
    ~SessionSignals() override;

signals:
    void sessionEnding(int signalNumber);

private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace platform
