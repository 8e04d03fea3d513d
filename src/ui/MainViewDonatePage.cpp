// The Donate page of the main view: the donation link, the maker's three profiles and the disclaimer.
// Every link hands its address to the desktop's browser and forgets it.
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <utility>

#include "platform/linux/PlainText.h"
#include "ui/DonateLinkValues.h"
#include "ui/MainView.h"
#include "ui/PageLayout.h"
#include "ui/SocialMediaLogo.h"
#include "ui/UiTheme.h"


namespace velmo {

namespace {

// A button that is the whole row: its children only draw, every click inside its rectangle is its own,
// and it draws no chrome of its own.
class SocialLinkButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!hasFocus()) return;
        // Keyboard focus is the only chrome: a thin ring, so the row can be reached without a mouse.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(palette().color(QPalette::Highlight));
        pen.setWidthF(1.5);
        p.setPen(pen);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }
};

void passClicksThrough(QWidget* widget) {
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget* child : widget->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

}  // namespace

SocialMediaLogo::SocialMediaLogo(SocialMediaKind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    setFixedSize(side, side);
    // Decoration only: the row's title names the service.
    setAccessibleName(QString());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor SocialMediaLogo::drawingColor() const {
    if (kind_ == SocialMediaKind::instagram) return QColor(255, 45, 85);  // the system pink
    return palette().color(QPalette::WindowText);
}

void SocialMediaLogo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF frame(0, 0, side, side);
    const QPointF centre = frame.center();
    const QColor ink = drawingColor();
    // The default stroke apart from the width: butt caps, miter joins, miter limit 10.
    QPen pen(ink, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    switch (kind_) {
        case SocialMediaKind::instagram: {
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            // The outline is centred on the frame's edge, as a stroked shape of the full frame is.
            p.drawRoundedRect(frame.adjusted(1, 1, -1, -1), 6, 6);
            p.drawEllipse(centre, 4.5, 4.5);
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawEllipse(centre + QPointF(7, -7), 1.5, 1.5);
            break;
        }
        case SocialMediaKind::threads: {
            QFont font = UiTheme::font(UiTheme::TextStyle::body);
            font.setPixelSize(20);
            font.setWeight(QFont::DemiBold);
            p.setFont(font);
            p.setPen(ink);
            p.drawText(frame, Qt::AlignCenter, "@");
            break;
        }
        case SocialMediaKind::linkedin: {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgbF(0.04f, 0.4f, 0.7f, 1.0f));
            p.drawRoundedRect(frame, 4, 4);
            QFont font = UiTheme::font(UiTheme::TextStyle::body);
            font.setPixelSize(13);
            font.setBold(true);
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(frame.translated(0, -1), Qt::AlignCenter, "in");
            break;
        }
    }
}

const DonateLinks& DonateLinks::build() {
    static const DonateLinks links{VELMO_DONATE_URL,     VELMO_AGREEMENT_URL,     VELMO_INSTAGRAM_URL,
                                   VELMO_THREADS_URL,    VELMO_LINKEDIN_URL,      VELMO_INSTAGRAM_ACCOUNT,
                                   VELMO_THREADS_ACCOUNT, VELMO_LINKEDIN_ACCOUNT};
    return links;
}

std::vector<QWidget*> MainView::donateView() {
    const DonateLinks& links = DonateLinks::build();

    QPushButton* donate = PageLayout::smallButton("Traktir Kopi");
    donate->setObjectName("donateLink");
    donate->setProperty("buttonStyle", "borderedProminent");
    donate->setToolTip(platform::linux_impl::PlainText::toolTip(QString::fromStdString(links.donate)));
    // Filled with the accent colour.
    QPalette prominent = donate->palette();
    prominent.setColor(QPalette::Button, prominent.color(QPalette::Highlight));
    prominent.setColor(QPalette::ButtonText, prominent.color(QPalette::HighlightedText));
    donate->setPalette(prominent);
    connect(donate, &QPushButton::clicked, this, [this, url = links.donate] { openURL(url); });

    QPushButton* agreement = PageLayout::smallButton("Baca Selengkapnya");
    agreement->setObjectName("agreementLink");
    agreement->setProperty("buttonStyle", "bordered");
    agreement->setToolTip(platform::linux_impl::PlainText::toolTip(QString::fromStdString(links.agreement)));
    connect(agreement, &QPushButton::clicked, this, [this, url = links.agreement] { openURL(url); });

    return {
        PageLayout::section(
            "Dukung Velmo",
            {PageLayout::row("Traktir Kopi", "Suka sama Velmo? Boleh banget traktir kopi biar makin semangat.",
                             {donate})}),
        PageLayout::section(
            "Berikan komentar, kritik, dan saran:",
            {socialLink("Instagram", QString::fromStdString(links.instagramAccount), SocialMediaKind::instagram,
                        links.instagram),
             socialLink("Threads", QString::fromStdString(links.threadsAccount), SocialMediaKind::threads,
                        links.threads),
             socialLink("LinkedIn", QString::fromStdString(links.linkedinAccount), SocialMediaKind::linkedin,
                        links.linkedin)}),
        PageLayout::section(
            "Disclaimer",
            {PageLayout::row("Pake dengan bijak",
                             "Velmo bantu banyak hal, tapi kendali dan tanggung jawab tetep di kamu.", {agreement})}),
    };
}

QWidget* MainView::socialLink(const QString& title, const QString& account, SocialMediaKind kind,
                              const std::string& url) {
    auto* link = new SocialLinkButton;
    link->setObjectName("socialLink");
    link->setCursor(Qt::PointingHandCursor);
    link->setFocusPolicy(Qt::StrongFocus);
    link->setAccessibleName(title);
    link->setToolTip(platform::linux_impl::PlainText::toolTip(QString::fromStdString(url)));
    link->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(link);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(socialLinkSpacing);
    layout->addWidget(new SocialMediaLogo(kind), 0, Qt::AlignVCenter);
    layout->addWidget(PageLayout::rowText(title, account), 0, Qt::AlignVCenter);
    layout->addSpacerItem(
        new QSpacerItem(PageLayout::rowSpacerMinimum, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* arrow = new QLabel;
    arrow->setObjectName("externalLinkArrow");
    const QIcon icon = QIcon::fromTheme("external-link", QIcon::fromTheme("go-next"));
    if (icon.isNull()) {
        arrow->setText(QString::fromUtf8("↗"));
        UiTheme::applyForeground(arrow, UiTheme::SemanticColor::secondaryLabel);
    } else {
        arrow->setPixmap(icon.pixmap(16, 16, QIcon::Disabled));
    }
    layout->addWidget(arrow, 0, Qt::AlignVCenter);
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* child = layout->itemAt(i)->widget()) passClicksThrough(child);
    connect(link, &QAbstractButton::clicked, this, [this, url] { openURL(url); });

    // The row's padding goes around the link, so the padding is not part of what is clicked.
    auto* row = new QWidget;
    row->setObjectName("socialLinkRow");
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->addWidget(link);
    return PageLayout::compactRow(row);
}

void MainView::openURL(const std::string& url) {
    // The system opens the page; the program neither waits for it nor reports the outcome.
    if (workspace_) workspace_->openURL(url);
}

}  // namespace velmo
