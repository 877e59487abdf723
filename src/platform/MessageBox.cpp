/*
 * Shows modal messages, or hands them to a sink when one is set, with caption, sink and open boxes
 * held in the program's state. Once messages are dismissed, ShowMessage() returns before either
 * route, so a sink hears nothing more.
 */
#include "platform/MessageBox.h"

#include "platform/Placement.h"
#include "platform/ProgramState.h"
#include "platform/TransientOwner.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include <vector>

namespace platform {
namespace {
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

void setMessageCaption(const QString& caption) { ProgramState::current().messageCaption = caption; }
QString messageCaption() { return ProgramState::current().messageCaption; }
void setMessageSink(MessageSink sink) { ProgramState::current().messageSink = std::move(sink); }

void dismissMessages()
{
    ProgramState& state = ProgramState::current();
    // Set before the boxes close, so code that resumes after one and raises another message is not
    // held up.
    state.messagesDismissed = true;
    // done() makes each box's exec() return; the entries leave the list later, in ShowMessage().
    for (const QPointer<QMessageBox>& box : state.openMessages)
        if (box)
            box->done(QMessageBox::Ok);
}

bool messagesDismissed() { return ProgramState::current().messagesDismissed; }

void ShowMessage(const QString& text, MsgLook look)
{
    ProgramState& state = ProgramState::current();
    if (state.messagesDismissed)
        return;
    if (state.messageSink) {
        state.messageSink(state.messageCaption, text, look);
        return;
    }
    CentredMessageBox box(QApplication::activeWindow() ? QApplication::activeWindow() : compositorPlacedOwner());
    box.setWindowTitle(state.messageCaption);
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
    // The box lives on the stack and is listed only while exec() runs. Nested messages end
    // innermost first, so pop_back() removes this box's own entry.
    state.openMessages.emplace_back(&box);
    box.exec();
    state.openMessages.pop_back();
}

}  // namespace platform
