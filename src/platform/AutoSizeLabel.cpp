/*
 * Both setCaption() and a font change end in adjustSize(), which alters the size only; plain
 * setText() does not call it.
 */
#include "platform/AutoSizeLabel.h"

#include <QEvent>

namespace platform {

AutoSizeLabel::AutoSizeLabel(QWidget* parent) : QLabel(parent) {}

void AutoSizeLabel::setCaption(const QString& caption)
{
    setText(caption);
    adjustSize();
}

void AutoSizeLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        adjustSize();
}

}  // namespace platform
