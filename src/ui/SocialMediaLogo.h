#pragma once

#include <QColor>
#include <QWidget>
#include <string>

namespace velmo {

// The services the Donate page links to, in its order.
enum class SocialMediaKind { instagram, threads, linkedin };

// A service's small logo, 24 by 24, drawn in the palette's text colour (Instagram's in pink, LinkedIn's
// in its own blue and white). Decoration only: it has no accessible name and takes no clicks.
class SocialMediaLogo : public QWidget {
public:
    static constexpr int side = 24;

    explicit SocialMediaLogo(SocialMediaKind kind, QWidget* parent = nullptr);
    SocialMediaKind kind() const { return kind_; }
    // The colour the outlines and the "@" are drawn in.
    QColor drawingColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SocialMediaKind kind_;
};

// The Donate page's addresses and account names, fixed when the program is built.
struct DonateLinks {
    std::string donate;
    std::string agreement;
    std::string instagram;
    std::string threads;
    std::string linkedin;
    std::string instagramAccount;
    std::string threadsAccount;
    std::string linkedinAccount;

    static const DonateLinks& build();
};

}  // namespace velmo
