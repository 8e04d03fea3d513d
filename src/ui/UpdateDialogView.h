#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "platform/MainLoop.h"
#include "support/Signal.h"
#include "updater/UpdatePresentationModel.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace velmo {

// The update dialog's content: the title and the rows of the model's phase. Redrawn on every change
// of the model; the checking line's dots follow a 450 ms tick of the main loop's clock.
class UpdateDialogView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 390;

    UpdateDialogView(std::shared_ptr<UpdatePresentationModel> model, std::function<void()> install,
                     std::function<void()> cancel, std::shared_ptr<platform::MainLoop> mainLoop,
                     QWidget* parent = nullptr);

    // 1, 2 or 3: the dots of the checking line at that moment.
    static int dotCount(platform::MainLoop::WallTime time);
    // Redraws the checking line for the main loop's present moment.
    void tick();

    QLabel* checkingLabel() const { return checkingLabel_; }
    QProgressBar* progressBar() const { return progressBar_; }

private:
    void rebuild();

    std::shared_ptr<UpdatePresentationModel> model_;
    std::function<void()> install_;
    std::function<void()> cancel_;
    std::shared_ptr<platform::MainLoop> mainLoop_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* rows_ = nullptr;
    QLabel* checkingLabel_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QTimer* timer_ = nullptr;
    support::Connection connection_;
};

}  // namespace velmo
