#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <functional>

#include "ui/Binding.h"

namespace velmo {

// The dialog a sheet shows. Escape, the title bar's close and reject() ask the sheet to dismiss it; while
// the model refuses (its binding still reads true) the dialog stays up.
class SheetDialog : public QDialog {
    Q_OBJECT
public:
    explicit SheetDialog(std::function<bool()> tryDismiss, QWidget* parent = nullptr);
    void reject() override;
    // Titles the dialog and fills it with one view, edge to edge; the dialog follows the view's size.
    void setContent(const QString& title, QWidget* content);

private:
    std::function<bool()> tryDismiss_;
};

// A window-modal dialog over a window, shown while its binding reads true. `build` fills a new dialog each
// time it is presented; a dismissal by the user sets the binding to false, and a binding that still reads
// true keeps the dialog. Call `sync()` whenever the models behind the binding change.
class WindowModalSheet : public QObject {
    Q_OBJECT
public:
    WindowModalSheet(QWidget* window, FlagBinding isPresented, std::function<void(SheetDialog*)> build,
                     QObject* parent = nullptr);
    ~WindowModalSheet() override;

    void sync();
    // While it answers true a wanted dialog waits (a sheet before its window's first frame holds that
    // frame up); sync() again once it answers false. Closing never waits.
    void holdWhile(std::function<bool()> held) { held_ = std::move(held); }
    // The dialog on screen, if any.
    SheetDialog* dialog() const { return dialog_; }

private:
    bool tryDismiss();
    void close();

    QPointer<QWidget> window_;
    FlagBinding isPresented_;
    std::function<void(SheetDialog*)> build_;
    std::function<bool()> held_;
    QPointer<SheetDialog> dialog_;
};

}  // namespace velmo
