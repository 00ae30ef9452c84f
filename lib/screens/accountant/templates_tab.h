#pragma once

#include "lib/models/firestore_doc.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QStackedWidget;
class QVBoxLayout;

namespace lorvane::accountant {

class LiveList;

// The finance screen's fee templates: one card per template, newest first,
// with "Edit" (the template form) and "Delete" (at once, without a question).
class TemplatesTab : public QWidget {
    Q_OBJECT
public:
    explicit TemplatesTab(const QString &schoolId, QWidget *parent = nullptr);

    void openForm(const std::optional<FirestoreDoc> &feeTemplate);

private:
    void refresh();

    QString schoolId_;
    QPointer<LiveList> templates_;
    QStackedWidget *area_;
    QWidget *listHost_;
    QVBoxLayout *listLayout_;
};

}  // namespace lorvane::accountant
