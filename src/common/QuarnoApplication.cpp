#include "common/QuarnoApplication.h"

#include "common/ErrorReport.h"

#include <QDialog>
#include <QKeyEvent>
#include <QPointer>

namespace {
bool closesDialogs(int key) { return key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter; }

// Esc and Enter close a dialog when the key is let go, not when it goes down. Closed on the
// press, the dialog is gone before the release arrives, so the release lands in another window
// and a tool that types into the dialog's window leaves the key held down: its repeats would
// then close every dialog the next click opens.
class CloseKeysOnRelease : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (replaying_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!closesDialogs(key->key()) || !widget || !qobject_cast<QDialog*>(widget->window()))
            return false;
        if (event->type() == QEvent::KeyPress) {
            if (!key->isAutoRepeat()) {
                pressedIn_ = widget;
                pressedKey_ = key->key();
                pressedModifiers_ = key->modifiers();
            }
            return true;
        }
        if (key->isAutoRepeat() || pressedIn_ != widget || pressedKey_ != key->key())
            return false;
        pressedIn_ = nullptr;
        QKeyEvent press(QEvent::KeyPress, pressedKey_, pressedModifiers_);
        replaying_ = true;
        QCoreApplication::sendEvent(widget, &press);
        replaying_ = false;
        return false;
    }

private:
    QPointer<QWidget> pressedIn_;
    int pressedKey_ = 0;
    Qt::KeyboardModifiers pressedModifiers_;
    bool replaying_ = false;
};
}  // namespace

QuarnoApplication::QuarnoApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    installEventFilter(new CloseKeysOnRelease(this));
}

bool QuarnoApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        stdBGenlCommon::reportCurrentException(stdBGenlCommon::eventLoopLocation());
        return false;
    }
}
