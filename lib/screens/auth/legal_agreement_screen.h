#pragma once

#include <QFuture>
#include <QWidget>
#include <array>

class QCheckBox;
class QLabel;
class QVariantAnimation;

namespace lorvane {

namespace authui {
class ProgressButton;
}

// Whether the three legal documents were accepted on this installation (the
// preference "accepted_legal_v1.0" holds true); a missing flag is false.
QFuture<bool> hasAcceptedLegalAgreement();

// "/legal": the End User License Agreement, the Terms & Conditions and the
// Privacy Policy, one page each; each must be ticked before moving on, and the
// last confirmation stores the flag and leads to "/welcome".
class LegalAgreementScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageCount = 3;

    explicit LegalAgreementScreen(QWidget *parent = nullptr);
    ~LegalAgreementScreen() override;

    int currentPage() const { return page_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void next();
    void back();
    void finish();
    void refresh();
    void slideTo(int page);
    // Gives the page's agreement the focus, described by its document and page.
    void announcePage();

    int page_ = 0;
    bool announced_ = false;
    std::array<bool, kPageCount> accepted_{};
    QLabel *barTitle_;
    QList<QWidget *> segments_;
    QLabel *docTitle_;
    QWidget *strip_;
    QList<QWidget *> pages_;
    QVariantAnimation *slide_;
    QCheckBox *checkbox_;
    QWidget *backButton_;
    authui::ProgressButton *primary_;
};

}  // namespace lorvane
