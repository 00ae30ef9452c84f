#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/listener_registration.h"

#include <QHash>
#include <QList>
#include <QWidget>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTableWidget;

namespace lorvane {

// The platform's audit log: the latest entries across every school, newest
// first, narrowed by a search and a school.
class SuperAdminAuditScreen : public QWidget {
    Q_OBJECT
public:
    // `pushed`: opened over the console (a narrow window) with a way back.
    explicit SuperAdminAuditScreen(bool pushed = false, QWidget *parent = nullptr);
    ~SuperAdminAuditScreen() override;

    // "5 Mar 2025, 09:05" in local time; "—" for none.
    static QString fmtTime(const std::optional<QDateTime> &moment);

    QLineEdit *searchField() const { return search_; }
    QComboBox *schoolBox() const { return school_; }
    QComboBox *limitBox() const { return limit_; }
    QTableWidget *table() const { return table_; }
    QString countText() const;
    int limit() const { return limitValue_; }

private:
    void listen();
    void rebuildSchools();
    void rebuild();

    QLineEdit *search_;
    QComboBox *school_;
    QComboBox *limit_;
    QLabel *count_;
    QStackedWidget *views_;
    QTableWidget *table_;
    int limitValue_ = 100;
    bool loaded_ = false;
    QList<FirestoreDoc> entries_;
    QList<FirestoreDoc> schools_;
    QHash<QString, QString> schoolNames_;
    cloud::ListenerRegistration auditListener_;
    cloud::ListenerRegistration schoolsListener_;
};

}  // namespace lorvane
