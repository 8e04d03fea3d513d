#pragma once

#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

namespace velmo::testkit {

// Texts of other programs and of the user's files that would do something as markup: load a file that
// never ends, or change the look.
inline const QString kImageMarkup = QStringLiteral("<img src=\"/dev/zero\">");
inline const QString kBoldMarkup = QStringLiteral("<b>Bold</b> &amp; more");

// Every label under `root` that holds `raw` shows it as it stands, never read as markup. The root is
// painted first: markup would be read then.
inline void expectShownAsPlainText(QWidget* root, const QString& raw) {
    ASSERT_NE(root, nullptr);
    root->grab();
    int holding = 0;
    for (const auto* label : root->findChildren<QLabel*>()) {
        if (!label->text().contains(raw)) continue;
        ++holding;
        EXPECT_EQ(label->textFormat(), Qt::PlainText)
            << label->objectName().toStdString() << ": " << raw.toStdString();
    }
    EXPECT_GT(holding, 0) << "no label holds " << raw.toStdString();
}

// The text a button, check box or menu entry shows for its text: "&&" is an "&", a lone "&" marks the
// next character as the mnemonic and is not shown.
inline QString shownMnemonicText(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) {
            shown += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
            shown += QLatin1Char('&');
            ++i;
        }
    }
    return shown;
}

}  // namespace velmo::testkit
