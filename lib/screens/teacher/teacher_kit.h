#pragma once

// What the teacher's tab screens share: who is signed in, the top bar, the
// waiting page, captions, message boxes and the day texts they show.

#include "lib/models/firestore_doc.h"
#include "lib/services/cloud_app.h"
#include "lib/widgets/clear_layout.h"
#include "lib/widgets/wrapped_label.h"
#include "platform/cloud/listener_registration.h"
#include "platform/core/error.h"

#include <QColor>
#include <QDate>
#include <QFuture>
#include <QLabel>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QLayout;
class QVBoxLayout;
class QWidget;

namespace lorvane {
class TopBar;
}

namespace lorvane::teacher {

// The signed-in teacher as the screens need them; a missing school or uid
// keeps a screen on its progress indicator.
struct SignedInTeacher {
    QString schoolId;
    QString uid;
    QString name = QStringLiteral("Teacher");
    // What the top bar's avatar shows without a photo.
    QString avatar = QStringLiteral("?");

    bool ready() const { return !schoolId.isEmpty() && !uid.isEmpty(); }
    friend bool operator==(const SignedInTeacher &, const SignedInTeacher &) = default;
};
SignedInTeacher signedInTeacher();

// A tab's top bar without a back arrow; its bell opens the notifications.
TopBar *tabTopBar(const QString &title, const QString &subtitle, const QString &avatar, QWidget *screen);

// The frame of a portal tab: its top bar over a body that is the waiting ring
// until the teacher is known, and a scrolling page after.
class TabFrame {
public:
    TabFrame(QWidget *screen, QString title, QString subtitle);

    // Whether the frame was last drawn for this teacher's account; a new
    // display name alone does not call for drawing it again.
    bool drawnFor(const SignedInTeacher &who) const;
    // Lets the previous top bar and body go and draws the frame for `who`.
    // Returns the column of the page for the caller to fill, or nullptr
    // while the teacher is not known and the body waits.
    QVBoxLayout *redraw(const SignedInTeacher &who, const QString &scrollName);

private:
    QWidget *screen_;
    QVBoxLayout *layout_;
    QString title_;
    QString subtitle_;
    std::optional<SignedInTeacher> drawnFor_;
    QPointer<TopBar> topBar_;
    QPointer<QWidget> body_;
};

using lorvane::clearLayout;

// `font` made `factor` times as large, whether it is sized in points or pixels.
QFont scaledFont(QFont font, double factor);
// "CLASS": a small muted caption over a control.
QLabel *caption(const QString &text, QWidget *parent = nullptr);
// A label that shows `text` as plain text.
QLabel *plainLabel(const QString &text, QWidget *parent = nullptr);

// Hides `outer` at once and deletes the rows of `rows` (a list inside it) a
// slice at a time, then `outer`: deleting a large class's widgets in one go
// holds the window as long as making them did. Rows of `rows` still to be
// made are not made. `outer` must already be out of its parent's layout.
void retireInSlices(QWidget *outer, QWidget *rows);

// The academic year today falls in.
QString currentAcademicYear();

// How a class list names its pupils: "GYAMFI, Nii", and where two pupils of
// the list share that name, each followed by " · " and the admission number
// ("GYAMFI, Nii · ACB0020"), so that namesakes are told apart. The names of
// `students`, in their order.
QStringList classListNames(const QList<FirestoreDoc> &students);

// A boxed message: an error (red box), a warning (amber), information (blue)
// or a success line (green). Stored user text stays plain text.
class NoticeBox : public QLabel {
    Q_OBJECT
public:
    enum class Kind { Error, Warning, Info, Success };
    NoticeBox(Kind kind, const QString &text = {}, QWidget *parent = nullptr);
    void setKind(Kind kind);
    // Shows `text` and gives it to screen readers.
    void setMessage(const QString &text);

private:
    void restyle();
    Kind kind_;
};

// `accent` as text on the page or a card in the current theme: the colour itself when it
// reads well enough, else darkened or lightened just enough.
QColor onPage(const QColor &accent);
// Keeps `label`'s text in `accent` (made readable) across theme switches.
void paintText(QLabel *label, const QColor &accent);

// "Mon, 5 May 2025".
QString weekdayDate(const QDate &date);
// "5 May".
QString dayMonth(const QDate &date);

// The text items of a stored list, in stored order; none when it is not a list.
QStringList textItems(const FirestoreDoc &doc, const QString &key);

// The text a failure shows: its message for our errors.
QString failureText(const std::exception &e);

// "1 student", "3 students".
QString countOf(int n, const QString &singular);


// Keeps a live query open until its first result and hands that on: the
// one-off reads of "the first result of" a stream.
class FirstResult : public QObject {
public:
    using QObject::QObject;
    cloud::ListenerRegistration registration;
};

template <typename T>
QFuture<T> firstResult(const std::function<cloud::ListenerRegistration(QObject *, std::function<void(const T &)>,
                                                                         cloud::ErrorCallback)> &subscribe)
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    auto *holder = new FirstResult(CloudApp::serviceScope());
    QPointer<FirstResult> guard(holder);
    auto done = std::make_shared<bool>(false);
    holder->registration = subscribe(
        holder,
        [promise, guard, done](const T &value) {
            if (*done)
                return;
            *done = true;
            promise->addResult(value);
            promise->finish();
            if (guard)
                guard->deleteLater();
        },
        [promise, guard, done](const Error &error) {
            if (*done)
                return;
            *done = true;
            promise->setException(std::make_exception_ptr(error));
            promise->finish();
            if (guard)
                guard->deleteLater();
        });
    return promise->future();
}

}  // namespace lorvane::teacher
