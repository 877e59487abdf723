#pragma once
#include <QObject>

#include <csignal>
#include <iterator>

class QSocketNotifier;

namespace platform {

// Turns SIGTERM, SIGHUP and SIGINT into a Qt signal on the event loop, so the session
// ending closes the program through its ordinary shutdown. A signal the caller ignores
// (nohup) stays ignored; the destructor puts back whatever handling was there before.
class SessionSignals : public QObject {
    Q_OBJECT
public:
    explicit SessionSignals(QObject* parent = nullptr);
    ~SessionSignals() override;

signals:
    void sessionEnding(int signalNumber);

private:
    static constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
    struct sigaction saved_[std::size(kSignals)] {};
    bool taken_[std::size(kSignals)] {};
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace platform
