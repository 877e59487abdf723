#include "platform/TransientOwner.h"

#include <QApplication>
#include <QMainWindow>

namespace platform {

QWidget* compositorPlacedOwner()
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    // A compositor may leave every window inactive, the one on screen included.
    QWidget* any = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || (w->windowType() != Qt::Window && w->windowType() != Qt::Dialog))
            continue;
        if (qobject_cast<QMainWindow*>(w))
            return w;
        if (!any)
            any = w;
    }
    return any;
}

}  // namespace platform
