#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace lorvane {

class TopBar;

namespace accountant {

// The letter on the avatar: the display name's first letter upper-cased, "?"
// when there is none.
QString avatarLetter();

// A tab of the accountant's portal whose top bar follows the signed-in
// person (the avatar letter) and whose body follows the school: a new
// profile rebuilds the bar, and the body only when the school changed.
class AccountantTab : public QWidget {
    Q_OBJECT
public:
    QString schoolId() const { return schoolId_; }

protected:
    explicit AccountantTab(const QString &objectName, QWidget *parent = nullptr);

    // Builds the first bar and body and follows the profile from then on;
    // called at the end of the tab's constructor, once its parts exist.
    void start();

    virtual QString barTitle() const = 0;
    virtual QString barSubtitle() const = 0;
    // Makes the body for schoolId(); starts with dropBody() and, while the
    // school is unknown, ends with showLoadingBody().
    virtual void buildBody() = 0;

    // Takes the old body out; it is deleted once control returns to the
    // event loop (it may be running the click that led here).
    void dropBody();
    void showLoadingBody();
    // Puts `body` under the bar, taking the rest of the height.
    void setBody(QWidget *body);
    QWidget *body() const { return body_; }

private:
    void rebuild();

    QVBoxLayout *layout_;
    QPointer<TopBar> topBar_;
    QPointer<QWidget> body_;
    QString schoolId_;
    QString avatar_;
    bool built_ = false;
};

}  // namespace accountant
}  // namespace lorvane
