/*
 * Runs a dialog modally and turns its close into an unload: closeEvent calls Form_Unload once, and
 * runModal unloads a dialog whose exec() ended without a close.
 */
#include "dialogs/UnloadingDialog.h"

#include "platform/LoadedForms.h"
#include "platform/TransientOwner.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

void UnloadingDialog::runModal(UnloadingDialog* form)
{
    // exec() deletes a dialog that has WA_DeleteOnClose before it returns, so afterwards the form
    // may be reached only through this pointer.
    QPointer<UnloadingDialog> shown = form;
    if (!form->parentWidget())
        if (QWidget* owner = platform::compositorPlacedOwner())
            form->setParent(owner, form->windowFlags());
    shown->exec();
    if (shown && !shown->unloaded_)
        platform::LoadedForms::unload(shown);
}

void UnloadingDialog::closeEvent(QCloseEvent* event)
{
    QDialog::closeEvent(event);
    if (event->isAccepted() && !unloaded_) {
        // Set before Form_Unload so that a close from inside it does not run the steps again.
        unloaded_ = true;
        Form_Unload();
        platform::LoadedForms::formUnloaded(this);
    }
}

void UnloadingDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (cancelButton_ && cancelButton_->isEnabled())
            cancelButton_->click();
        return;
    }
    QDialog::keyPressEvent(event);
}
