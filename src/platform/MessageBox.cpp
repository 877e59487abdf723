#include "platform/MessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace platform {
namespace {
QString g_caption;
MessageSink g_sink;
}  // namespace

void setMessageCaption(const QString& caption) { g_caption = caption; }
QString messageCaption() { return g_caption; }
void setMessageSink(MessageSink sink) { g_sink = std::move(sink); }

void ShowMessage(const QString& text, MsgLook look)
{
    if (g_sink) {
        g_sink(g_caption, text, look);
        return;
    }
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(g_caption);
    box.setText(text);
    box.setTextFormat(Qt::PlainText);
    box.setStandardButtons(QMessageBox::Ok);
    switch (look) {
    case MsgLook::Plain: box.setIcon(QMessageBox::NoIcon); break;
    case MsgLook::Information: box.setIcon(QMessageBox::Information); break;
    case MsgLook::Exclamation: box.setIcon(QMessageBox::Warning); break;
    }
    box.exec();
}

}  // namespace platform
