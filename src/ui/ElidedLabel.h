#pragma once

#include <QStringList>
#include <QTextLayout>
#include <QWidget>
#include <memory>

namespace velmo {

// Word-wrapped text of at most maximumLines lines; text that does not fit ends the last line with
// an ellipsis. Its height follows its width.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    ElidedLabel(const QString& text, int maximumLines, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    int maximumLines() const { return maximumLines_; }
    // The lines shown at the given width, in order.
    QStringList visibleLines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The text shaped once for its font: the layouts ask its size at several widths, and shaping is
    // most of what an answer costs; only the lines are laid out again. Made when first needed.
    QTextLayout& shaped() const;
    // The whole text's advance on one line.
    qreal naturalWidth() const;
    void forgetLayout();

    QString text_;
    int maximumLines_;
    mutable std::unique_ptr<QTextLayout> shaped_;
    mutable qreal naturalWidth_ = -1;
    // The last width's lines: the layouts ask the same width many times, and each answer lays the
    // text out anew. Forgotten when the text or the font changes.
    mutable int linesWidth_ = -1;
    mutable QStringList lines_;
};

}  // namespace velmo
