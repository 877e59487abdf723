#include "platform/MessageBox.h"

#include "platform/Placement.h"
#include "platform/TransientOwner.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include <vector>

namespace platform {
namespace {
QString g_caption;
MessageSink g_sink;
bool g_dismissed = false;
std::vector<QPointer<QMessageBox>> g_open;

// Placed once its size is final and before it is mapped, so the first box sits where later ones do.
class CentredMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        centreFrameOver(this, parentWidget());
    }
};
}  // namespace

void setMessageCaption(const QString& caption) { g_caption = caption; }
QString messageCaption() { return g_caption; }
void setMessageSink(MessageSink sink) { g_sink = std::move(sink); }

void dismissMessages()
{
    g_dismissed = true;
    for (const QPointer<QMessageBox>& box : g_open)
        if (box)
            box->done(QMessageBox::Ok);
}

bool messagesDismissed() { return g_dismissed; }

void resetMessagesForTests() { g_dismissed = false; }

void ShowMessage(const QString& text, MsgLook look)
{
    if (g_dismissed)
        return;
    if (g_sink) {
        g_sink(g_caption, text, look);
        return;
    }
    CentredMessageBox box(QApplication::activeWindow() ? QApplication::activeWindow() : compositorPlacedOwner());
    box.setWindowTitle(g_caption);
    box.setText(text);
    box.setTextFormat(Qt::PlainText);
    box.setStandardButtons(QMessageBox::Ok);
    switch (look) {
    case MsgLook::Plain:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case MsgLook::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MsgLook::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    }
    g_open.emplace_back(&box);
    box.exec();
    g_open.pop_back();
}

}  // namespace platform
