/*
 * One help viewer at most is kept in ProgramState and reused by later WinHelp() calls. The first
 * call builds it and places it beside the owner's window; every contents call then loads the
 * document, or a notice when it is unreadable, and brings the window forward. Closing the window
 * deletes it, and the QPointer turns null by itself, so the next call builds a new one.
 */
#include "platform/HelpWindow.h"

#include "platform/Placement.h"
#include "platform/ProgramState.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>

#include <algorithm>

namespace platform {
namespace {
QPointer<QTextBrowser>& viewer() { return ProgramState::current().helpViewer; }

// The cast requires a key event, so callers check the type first. The keypad bit is ignored;
// Shift, Ctrl or Alt make it a different key.
bool isPlainEscape(const QEvent* e)
{
    const auto* key = static_cast<const QKeyEvent*>(e);
    return key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Escape closes the window as it closes a dialog; the text browser would keep the key.
class HelpViewer : public QTextBrowser {
protected:
    bool event(QEvent* e) override
    {
        // Accepting the override stops a shortcut from claiming Escape, and Qt then delivers it as
        // a normal key press to keyPressEvent().
        if (e->type() == QEvent::ShortcutOverride && isPlainEscape(e)) {
            e->accept();
            return true;
        }
        return QTextBrowser::event(e);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        if (isPlainEscape(e))
            close();
        else
            QTextBrowser::keyPressEvent(e);
    }
};
}  // namespace

// Tries the right of the owner, then the left, then centres over it. An owner at x 100, 800 wide,
// with a 640 wide help frame gives 900 on a 1920 wide screen; at 1366 neither side has room and x
// becomes 180.
QPoint helpWindowPosition(const QRect& ownerFrame, const QSize& helpFrame, const QRect& available)
{
    // The outer max() wins when the frame is larger than the room, so its top left corner stays
    // visible.
    const auto clamped
        = [](int pos, int extent, int lo, int room) { return std::max(lo, std::min(pos, lo + room - extent)); };
    const int top = clamped(ownerFrame.top(), helpFrame.height(), available.top(), available.height());
    if (ownerFrame.right() + 1 + helpFrame.width() <= available.right() + 1)
        return {ownerFrame.right() + 1, top};
    if (ownerFrame.left() - helpFrame.width() >= available.left())
        return {ownerFrame.left() - helpFrame.width(), top};
    const int x = ownerFrame.x() + (ownerFrame.width() - helpFrame.width()) / 2;
    const int y = ownerFrame.y() + (ownerFrame.height() - helpFrame.height()) / 2;
    return {clamped(x, helpFrame.width(), available.left(), available.width()),
            clamped(y, helpFrame.height(), available.top(), available.height())};
}

QString defaultHelpFile()
{
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString& candidate :
         {dir + QStringLiteral("/Quarno.html"), dir + QStringLiteral("/../../share/doc/quarno/Quarno.html"),
          dir + QStringLiteral("/../share/doc/quarno/Quarno.html")}) {
        if (QFileInfo::exists(candidate))
            return QFileInfo(candidate).canonicalFilePath();
    }
    // A path is returned even when nothing exists, so the notice in WinHelp() can name it.
    return dir + QStringLiteral("/Quarno.html");
}

void WinHelp(QWidget* owner, const QString& helpFile, int command, int /*data*/)
{
    if (command == HELP_QUIT) {
        if (viewer())
            viewer()->deleteLater();
        // deleteLater() acts only once the event loop runs; clearing the pointer now keeps a
        // following call from reusing the dying window.
        viewer() = nullptr;
        return;
    }
    if (command != HELP_CONTENTS)
        return;
    if (!viewer()) {
        auto* v = new HelpViewer;  // a window of its own, like a separate help program
        v->setObjectName(QStringLiteral("helpViewer"));
        v->setAttribute(Qt::WA_DeleteOnClose);
        v->setOpenExternalLinks(true);
        v->resize(640, 560);
        auto* close = new QAction(v);
        close->setObjectName(QStringLiteral("actCloseHelp"));
        close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
        close->setShortcutContext(Qt::WindowShortcut);
        v->addAction(close);
        QObject::connect(close, &QAction::triggered, v, &QWidget::close);
        viewer() = v;
        // Placement happens only on creation, so a window the user has moved stays where it is.
        if (owner) {
            v->setWindowIcon(owner->windowIcon());
            const QWidget* ownerWindow = owner->window();
            if (QScreen* screen = ownerWindow->screen())
                moveFrameTo(v,
                            helpWindowPosition(ownerWindow->frameGeometry(), v->size().grownBy(expectedFrameMargins(v)),
                                               screen->availableGeometry()));
        }
    }
    QTextBrowser* v = viewer();
    if (QFileInfo(helpFile).isReadable()) {
        v->setSource(QUrl::fromLocalFile(QFileInfo(helpFile).absoluteFilePath()));
        // The title can be read only after setSource() has loaded the document.
        v->setWindowTitle(v->documentTitle().isEmpty() ? QStringLiteral("Help") : v->documentTitle());
    } else {
        // A reused window may still carry the previous document's title.
        v->setWindowTitle(QStringLiteral("Help"));
        v->setHtml(QStringLiteral("<h2>Help is not available</h2><p>The help document <code>%1</code> "
                                  "cannot be found or read.</p>")
                       .arg(helpFile.toHtmlEscaped()));
    }
    // show() alone would leave an already open viewer behind other windows.
    v->show();
    v->raise();
    v->activateWindow();
}

}  // namespace platform
