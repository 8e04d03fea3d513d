#include "InstallerWindow.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

InstallerWindow::InstallerWindow(const QString& version, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Velmo Installer");
    auto* layout = new QVBoxLayout(this);
    auto* question = new QLabel(QStringLiteral("Pasang Velmo v%1?").arg(version));
    question->setTextFormat(Qt::PlainText);
    QFont bold = question->font();
    bold.setBold(true);
    question->setFont(bold);
    detail_ = new QLabel("Velmo yang lagi jalan bakal ditutup, diganti versi baru, lalu dibuka lagi.");
    detail_->setTextFormat(Qt::PlainText);
    detail_->setWordWrap(true);
    layout->addWidget(question);
    layout->addWidget(detail_);
    auto* buttons = new QDialogButtonBox;
    cancel_ = buttons->addButton("Batal", QDialogButtonBox::RejectRole);
    install_ = buttons->addButton("Pasang", QDialogButtonBox::AcceptRole);
    install_->setDefault(true);
    cancel_->setAutoDefault(false);
    layout->addWidget(buttons);
    // Escape rejects the dialog, as "Batal" does.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(install_, &QPushButton::clicked, this, [this] { startInstalling(); });
}

void InstallerWindow::startInstalling() {
    if (installing_) return;
    installing_ = true;
    install_->setEnabled(false);
    cancel_->setEnabled(false);
    detail_->setText("Lagi masang update. Prosesnya nggak bisa dibatalin, tunggu sampai selesai, ya.");
    // The longer line takes more rows: the window grows to show it whole.
    adjustSize();
    if (onInstall) onInstall();
}

void InstallerWindow::reject() {
    // The install ends the running Velmo and swaps the bundle; it is not stopped half-way.
    if (installing_) return;
    QDialog::reject();
}
