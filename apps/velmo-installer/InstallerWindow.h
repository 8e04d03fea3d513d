#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;

// The installer's one window: asks "Pasang Velmo v…?" with "Batal" and "Pasang". Once the user has
// chosen "Pasang" the install cannot be cancelled, so the window says so and stays open until the
// install has ended: Escape and the window's close button do nothing then.
class InstallerWindow : public QDialog {
public:
    explicit InstallerWindow(const QString& version, QWidget* parent = nullptr);

    // Called once, when the user chooses "Pasang".
    std::function<void()> onInstall;
    bool isInstalling() const { return installing_; }

    void reject() override;

private:
    void startInstalling();

    QLabel* detail_ = nullptr;
    QPushButton* install_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool installing_ = false;
};
