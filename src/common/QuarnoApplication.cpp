#include "common/QuarnoApplication.h"

#include "common/ErrorReport.h"

#include <QDialog>
#include <QKeyEvent>

namespace {
// A key held down since before a dialog opened repeats into that dialog, and so does a key
// the window system was never told was let go. Esc and Enter close a dialog only when pressed
// while it is up, so the dialog a toolbar click opens is not closed again at once.
class RepeatedCloseKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!key->isAutoRepeat()
            || (key->key() != Qt::Key_Escape && key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter))
            return false;
        const auto* widget = qobject_cast<QWidget*>(watched);
        return widget && qobject_cast<QDialog*>(widget->window());
    }
};
}  // namespace

QuarnoApplication::QuarnoApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    installEventFilter(new RepeatedCloseKeys(this));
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
