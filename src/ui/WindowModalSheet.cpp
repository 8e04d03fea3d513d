/*
 * Keeps a dialog in step with a boolean binding, in both directions. sync() compares the binding
 * with dialog_ and builds and shows a new dialog or closes the one that is up. A user's dismissal
 * runs the other way: reject() calls tryDismiss(), which changes the binding and lets go of the
 * dialog only if the change held.
 */
#include "ui/WindowModalSheet.h"

#include <QVBoxLayout>

namespace velmo {

SheetDialog::SheetDialog(std::function<bool()> tryDismiss, QWidget* parent)
    : QDialog(parent), tryDismiss_(std::move(tryDismiss)) {}

void SheetDialog::reject() {
    if (!tryDismiss_ || tryDismiss_()) QDialog::reject();
}

void SheetDialog::setContent(const QString& title, QWidget* content) {
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Ties the dialog to the size its layout asks for, so it grows and shrinks with the content
    // and cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(content);
}

WindowModalSheet::WindowModalSheet(QWidget* window, FlagBinding isPresented,
                                   std::function<void(SheetDialog*)> build, QObject* parent)
    : QObject(parent), window_(window), isPresented_(std::move(isPresented)), build_(std::move(build)) {}

WindowModalSheet::~WindowModalSheet() { close(); }

void WindowModalSheet::sync() {
    const bool wanted = isPresented_.get();
    if (wanted && !dialog_ && window_ && !(held_ && held_())) {
        auto* dialog = new SheetDialog([this] { return tryDismiss(); }, window_);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        build_(dialog);
        dialog_ = dialog;
        dialog->show();
    } else if (!wanted && dialog_) {
        close();
    }
}

bool WindowModalSheet::tryDismiss() {
    isPresented_.set(false);
    // Read back, because the setter may leave the value true; reject() then keeps the dialog up.
    if (isPresented_.get()) return false;
    // The dialog hides itself once this answers true; it is let go on the next turn.
    if (SheetDialog* dialog = dialog_) {
        dialog_ = nullptr;
        dialog->deleteLater();
    }
    return true;
}

void WindowModalSheet::close() {
    SheetDialog* dialog = dialog_;
    dialog_ = nullptr;
    if (!dialog) return;
    dialog->hide();
    dialog->deleteLater();
}

}  // namespace velmo
