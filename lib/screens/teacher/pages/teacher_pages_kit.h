#pragma once

// What the teacher's pages share: who is signed in, the page frame (scrolling
// column, cards, section titles, the waiting ring), and the printing services
// the program installs.

#include "lib/models/firestore_doc.h"
#include "lib/screens/teacher/teacher_kit.h"
#include "lib/theme/app_text.h"
#include "platform/cloud/listener_registration.h"
#include "platform/plugins/printing/printing_plugin.h"

#include <QByteArray>
#include <QColor>
#include <QFrame>
#include <QFuture>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

class QComboBox;
class QLabel;
class QLayout;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace lorvane::teacher {

// The longest free text the teacher's forms accept (remarks, reasons).
inline constexpr int kMaxRemarkLength = 1000;

// The signed-in teacher as the pages need them; empty ids while unknown.
struct Session {
    QString schoolId;
    QString uid;
    std::optional<QString> displayName;
    std::optional<QString> email;
    bool ready() const { return !schoolId.isEmpty() && !uid.isEmpty(); }
};
Session currentSession();


// The students of a class and its published grade submissions for a term,
// kept up to date; a failed query counts as an empty list, and `changed` runs
// after every answer.
class ClassResultsFeed {
public:
    QList<FirestoreDoc> students;
    QList<FirestoreDoc> submissions;
    // Lets the class followed before go, with its lists.
    void follow(const QString &schoolId, const QString &className, const QString &term, QObject *context,
                const std::function<void()> &changed);
    void stop();

private:
    cloud::ListenerRegistration studentsSub_;
    cloud::ListenerRegistration gradesSub_;
};

// The text entries of a stored list field, in stored order; empty without a
// record or when the field is not a list.
QStringList textEntries(const std::optional<FirestoreDoc> &doc, const QString &field);

// A label that shows its text as plain text in `style`.
QLabel *textLabel(const QString &text, const TextStyle &style, QWidget *parent, bool wrap = false);
// A bordered card of the theme.
QFrame *card(QWidget *parent);
// A one-pixel divider in the theme's rule colour.
QFrame *thinRule(QWidget *parent);
// A centred turning ring, the page's only content while it waits.
QWidget *waitingView(QWidget *parent);
// A vertical scroll area whose column the caller fills; `column` receives it.
QScrollArea *scrollingColumn(QWidget *parent, QVBoxLayout **column, int margin = 16);

// The part of a page under its top bar, swapped as a whole, and the account
// it was drawn for: a page is drawn anew only when another account signs in.
class PageBody {
public:
    // Lays `page` out as one column without margins: its top bar, then the body.
    explicit PageBody(QWidget *page);
    QVBoxLayout *layout() const { return layout_; }
    // True the first time and when `session` is another account than the one
    // the page shows, which it then remembers; a new display name alone is not.
    bool redrawFor(const Session &session);
    // Puts `body` in place of the one shown, which goes.
    void replace(QWidget *body);
    // The waiting ring until `session` is ready, else a scrolling column that
    // becomes the body; returns the column, or nullptr while the page waits.
    QVBoxLayout *replaceWithColumn(const Session &session);

private:
    QWidget *page_;
    QVBoxLayout *layout_;
    QPointer<QWidget> body_;
    std::optional<Session> drawnFor_;
};

// A pill-shaped chip with a tinted fill.
QWidget *pill(const QString &text, const QColor &accent, QWidget *parent);
// A caption over a drop-down whose accessible name is the caption; the caller
// fills the drop-down (label shown, stored value as item data).
QWidget *captionedPicker(const QString &caption, QComboBox **combo, QWidget *parent);
// Fills a drop-down with (label, value) entries and selects `current`; no
// entry is selected when `current` is not among them.
void fillPicker(QComboBox *combo, const QList<std::pair<QString, QString>> &entries, const QString &current);
// The same for entries shown as they are stored (classes, academic years).
void fillPlainPicker(QComboBox *combo, const QStringList &values, const QString &current);
// The three terms, "Term 1" standing for "1".
void fillTermPicker(QComboBox *combo, const QString &term);
// Paints `label` in `accent`, as dark or light as it takes to read on the
// `base` colour tinted with `tint` of the accent, again after every theme switch.
void setTextOnTint(QLabel *label, const QColor &accent, qreal tint, ThemeRole base = ThemeRole::Card);
// clearLayout (teacher_kit.h) empties a layout.

// How the teacher's pages print and share documents; the program installs the
// printing plug-in's operations, tests their own. Previews go through
// `DocumentPreviewPage`'s factory, as every portal's do.
struct PrintServices {
    std::function<QFuture<bool>(printing::DocumentBuilder, const QString &jobName)> printDocument;
    std::function<QFuture<bool>(const QByteArray &pdf, const QString &fileName)> sharePdf;
};
void setPrintServices(PrintServices services);
const PrintServices &printServices();

}  // namespace lorvane::teacher

namespace lorvane::teacher_icons {
QIcon print();
QIcon info();
QIcon send();
QIcon add();
QIcon remove();
QIcon chevronRight();
QIcon save();
QIcon check();
QIcon cancel();
QIcon hourglass();
QIcon document();
}  // namespace lorvane::teacher_icons
