#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/listener_registration.h"

#include <QList>
#include <QWidget>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace lorvane {

class AcademicsService;

class Chip;

namespace academics {
class IconBusyButton;
}

// The academics console's Subjects tab: the school's subject catalogue. The
// administrator seeds the national curriculum, adds, edits and deletes the
// school's own subjects, switches any subject on or off and filters by tier.
// The add and edit form is a panel inside the tab.
class SubjectsTab : public QWidget {
    Q_OBJECT
public:
    // What the subjects collection accepts for a name.
    static constexpr int kMaxSubjectNameLength = 100;

    SubjectsTab(AcademicsService &academics, const QString &schoolId, QWidget *parent = nullptr);
    ~SubjectsTab() override;

    // "Core Curriculum" for "core"; a key it does not know, unchanged.
    static QString categoryLabel(const QString &key);

private:
    void showCatalogue(const QList<FirestoreDoc> &subjects);
    void redraw();
    QWidget *subjectList(const QList<FirestoreDoc> &subjects, bool editable);
    QWidget *subjectRow(const FirestoreDoc &subject, bool editable, QWidget *parent);
    QWidget *buildForm();
    void setFilter(const QString &tier);
    void openAdd();
    void openEdit(const FirestoreDoc &subject);
    void showForm();
    void setPeriods(int periods);
    void save();
    void toggleActive(const FirestoreDoc &subject);
    void remove(const QString &subjectId);
    void seed();
    void setSeeding(bool seeding);

    AcademicsService &academics_;
    QString schoolId_;
    cloud::ListenerRegistration listener_;
    std::optional<QList<FirestoreDoc>> catalogue_;

    QString filter_ = QStringLiteral("All");
    bool seeding_ = false;
    std::optional<QString> editingId_;
    int periods_ = 2;
    bool saving_ = false;
    std::optional<QString> deletingId_;

    QList<Chip *> filterChips_;
    QWidget *loading_ = nullptr;
    QWidget *seedCard_ = nullptr;
    academics::IconBusyButton *seedButton_ = nullptr;
    QWidget *form_ = nullptr;
    QLabel *formTitle_ = nullptr;
    QLineEdit *name_ = nullptr;
    QComboBox *tier_ = nullptr;
    QComboBox *category_ = nullptr;
    QLabel *periodsValue_ = nullptr;
    QPushButton *minus_ = nullptr;
    QPushButton *plus_ = nullptr;
    QCheckBox *highCognitive_ = nullptr;
    QCheckBox *ictLab_ = nullptr;
    QLabel *formError_ = nullptr;
    academics::IconBusyButton *saveButton_ = nullptr;
    academics::IconBusyButton *reseedButton_ = nullptr;
    QVBoxLayout *lists_ = nullptr;
};

}  // namespace lorvane
