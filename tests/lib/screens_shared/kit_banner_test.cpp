// The message box of the students' and staff's sheets is heard, not only
// seen: a refusal at the field to mend, an outcome once as a notice, and a
// message the form says itself, or sets again as it redraws, not twice.

#include "lib/screens/shared/people_kit.h"
#include "lib/widgets/accessible_controls.h"
#include "support/test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace lorvane::test {
namespace {

using people_kit::Banner;
using people_kit::Tone;

// The notices that appear, by what they say: a screen reader speaks a notice
// as it is shown.
class NoticeSpy : public QObject {
public:
    QStringList shown;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(watched);
            if (face && face->role() == QAccessible::Notification)
                shown << face->text(QAccessible::Name);
        }
        return false;
    }
};

class KitBannerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        installAccessibleControls();
        qApp->installEventFilter(&spy_);
        auto *column = new QVBoxLayout(&form_);
        name_ = new QLineEdit(&form_);
        name_->setAccessibleName(QStringLiteral("First Name *"));
        note_ = new QLineEdit(&form_);
        note_->setAccessibleName(QStringLiteral("Note"));
        save_ = new QPushButton(QStringLiteral("Save"), &form_);
        error_ = new Banner(Tone::Error, &form_);
        success_ = new Banner(Tone::Success, &form_);
        for (QWidget *w : std::initializer_list<QWidget *>{name_, note_, save_, error_, success_})
            column->addWidget(w);
        form_.show();
        form_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
        save_->setFocus();
    }
    void TearDown() override { qApp->removeEventFilter(&spy_); }

    NoticeSpy spy_;
    QWidget form_;
    QLineEdit *name_ = nullptr;
    QLineEdit *note_ = nullptr;
    QPushButton *save_ = nullptr;
    Banner *error_ = nullptr;
    Banner *success_ = nullptr;
};

TEST_F(KitBannerTest, ARefusalIsSaidAtTheRequiredFieldLeftEmptyElseWhereTheUserIs)
{
    const QString missing = QStringLiteral("First and last name are required.");
    error_->setText(missing);
    processEvents();
    EXPECT_EQ(QApplication::focusWidget(), name_);
    EXPECT_EQ(name_->accessibleDescription(), missing);

    // Set again as the form redraws, the same message is no news.
    save_->setFocus();
    error_->setText(missing);
    processEvents();
    EXPECT_EQ(QApplication::focusWidget(), save_);

    // Nothing left empty: said at the button pressed, which keeps the focus.
    name_->setText(QStringLiteral("Kofi"));
    const QString refused = QStringLiteral("The connection was lost.");
    error_->setText(refused);
    processEvents();
    EXPECT_EQ(QApplication::focusWidget(), save_);
    EXPECT_EQ(save_->accessibleDescription(), refused);

    // A form that says its refusal at its own field keeps it there.
    const QString own = QStringLiteral("Enter a shorter note.");
    error_->setText(own);
    announceAtField(note_, own);
    processEvents();
    EXPECT_EQ(QApplication::focusWidget(), note_);
    EXPECT_TRUE(spy_.shown.isEmpty()) << "a refusal is no notice";
}

TEST_F(KitBannerTest, AnOutcomeIsSpokenOnceWhoeverElseSaysIt)
{
    const QString saved = QStringLiteral("Profile updated.");
    struct Case {
        const char *what;
        std::function<void()> formToo;  // what the form does after showing the message
        QStringList expected;
    };
    const Case cases[] = {
        {"the banner alone", [] {}, {saved}},
        {"the form announces it too", [&] { announce(save_, saved); }, {saved}},
        {"the form says it at its button", [&] { announceAtField(save_, saved); }, {}},
        {"the form sets it again as it redraws", [&] { success_->setText(saved); }, {saved}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        success_->setText(QString());
        save_->setAccessibleDescription(QString());
        spy_.shown.clear();
        success_->setText(saved);
        c.formToo();
        processEvents();
        EXPECT_EQ(spy_.shown, c.expected);
        EXPECT_EQ(QApplication::focusWidget(), save_);
    }
}

}  // namespace
}  // namespace lorvane::test
