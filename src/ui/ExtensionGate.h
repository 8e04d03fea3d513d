#pragma once

#include <QObject>
#include <functional>

class QGraphicsOpacityEffect;
class QWidget;

namespace velmo {

// Ties a row to the file manager extension: while the extension is off the row is drawn faded and a
// click anywhere in it, also on one of its locked controls, runs the locked-click action (which
// opens the place where the user enables the extension). While it is on the row is untouched.
// The same look locks a row whose feature this session cannot run at all; its click does nothing.
class ExtensionGate : public QObject {
    Q_OBJECT
public:
    static constexpr double lockedOpacity = 0.45;

    // Watches the row and every widget inside it; the gate lives as long as the row.
    static ExtensionGate* attach(QWidget* row, std::function<bool()> isExtensionEnabled,
                                 std::function<void()> lockedClick);

    // Re-reads the extension flag.
    void sync();
    double opacity() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ExtensionGate(QWidget* row, std::function<bool()> isExtensionEnabled, std::function<void()> lockedClick);

    QWidget* row_;
    std::function<bool()> isExtensionEnabled_;
    std::function<void()> lockedClick_;
    QGraphicsOpacityEffect* effect_ = nullptr;
};

}  // namespace velmo
