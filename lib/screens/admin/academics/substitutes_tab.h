#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/listener_registration.h"

#include <QList>
#include <QStringList>
#include <QWidget>
#include <optional>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace lorvane {

class AcademicsService;
class PeopleService;

namespace academics {
class IconBusyButton;
}

// The academics console's Substitutes tab: assigns a substitute teacher to a
// class for today, after looking for an assignment the class already has, and
// lists the last seven days' assignments, each of which can be revoked.
class SubstitutesTab : public QWidget {
    Q_OBJECT
public:
    SubstitutesTab(AcademicsService &academics, PeopleService &people, const QString &schoolId,
                   QWidget *parent = nullptr);
    ~SubstitutesTab() override;

    // Today as "yyyy-MM-dd" in local time, from the program's clock.
    static QString todayStr();

private:
    void buildForm(QWidget *page);
    void refreshForm();
    void refreshChoices();
    void redrawList();
    void chooseClass(const QString &className);
    void checkConflict();
    void assign();
    void resetForm();
    void announceError();
    void revoke(const QString &assignmentId);
    QString formDate();

    AcademicsService &academics_;
    PeopleService &people_;
    QString schoolId_;
    cloud::ListenerRegistration classesListener_;
    cloud::ListenerRegistration staffListener_;
    cloud::ListenerRegistration assignmentsListener_;
    QStringList classes_;
    QList<FirestoreDoc> candidates_;
    std::optional<QList<FirestoreDoc>> assignments_;

    bool formOpen_ = false;
    std::optional<QString> date_;
    std::optional<QString> className_;
    std::optional<QString> teacherId_;
    bool saving_ = false;
    QString error_;
    std::optional<QString> revokingId_;
    std::optional<FirestoreDoc> existing_;
    bool checking_ = false;
    bool confirmed_ = false;
    // Only the answer to the newest check counts, so a slow answer about a class
    // chosen earlier cannot overwrite the one about the class now chosen.
    int checkSerial_ = 0;

    QScrollArea *scroll_ = nullptr;
    academics::IconBusyButton *toggle_ = nullptr;
    QFrame *form_ = nullptr;
    QLabel *dateLine_ = nullptr;
    QComboBox *classBox_ = nullptr;
    QComboBox *teacherBox_ = nullptr;
    QWidget *checkingRow_ = nullptr;
    QFrame *notice_ = nullptr;
    QLabel *noticeText_ = nullptr;
    QLabel *confirmLine_ = nullptr;
    QWidget *noticeButtons_ = nullptr;
    QLabel *errorLine_ = nullptr;
    academics::IconBusyButton *submit_ = nullptr;
    QVBoxLayout *list_ = nullptr;
};

}  // namespace lorvane
