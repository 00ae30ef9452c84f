#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/listener_registration.h"

#include <QList>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace lorvane {

namespace superadmin {

// Creates an organisation: a name and its kind.
class NewOrgSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxNameLength = 120;
    explicit NewOrgSheet(QWidget *parent = nullptr);

    QLineEdit *nameField() const { return name_; }
    void chooseKind(const QString &type);
    QString chosenKind() const;
    QPushButton *createButton() const { return create_; }
    QString errorText() const;

signals:
    void created();
    void closeRequested();

private:
    void create();

    QLineEdit *name_;
    QButtonGroup *kinds_;
    QLabel *error_;
    QPushButton *create_;
};

}  // namespace superadmin

// Every organisation of the platform, newest first, by kind and name; a new
// one is made here and each opens its sheet of central administrators and schools.
class SuperAdminOrganisationsScreen : public QWidget {
    Q_OBJECT
public:
    // `pushed`: shown as a page over the console, with a back arrow.
    explicit SuperAdminOrganisationsScreen(bool pushed = false, QWidget *parent = nullptr);

    QLineEdit *searchField() const { return search_; }
    void setFilter(const QString &filter);
    QList<FirestoreDoc> shownOrganisations() const { return shown_; }
    QPushButton *newOrgButton() const { return newOrg_; }
    void showNewOrgSheet();
    void openDetail(const FirestoreDoc &organisation);
    QString emptyNote() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();

    QLineEdit *search_;
    QString filter_ = QStringLiteral("all");
    QList<QPushButton *> chips_;
    QVBoxLayout *list_;
    QPushButton *newOrg_;
    QList<FirestoreDoc> organisations_;
    QList<FirestoreDoc> shown_;
    bool loaded_ = false;
    bool failed_ = false;
    cloud::ListenerRegistration listener_;
};

}  // namespace lorvane
