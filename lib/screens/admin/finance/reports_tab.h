#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/screens/admin/finance/finance_figures.h"
#include "platform/cloud/listener_registration.h"

#include <QList>
#include <QWidget>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace lorvane {
class Chip;
}

namespace lorvane {
class FinanceService;
class SchoolSettingsService;
}

namespace lorvane::finance {

// The finance console's collection report over every fee record of the
// school: four school-wide totals and, per class, what was expected, collected
// and is outstanding, filtered by level and sorted five ways. It writes nothing.
class ReportsTab : public QWidget {
    Q_OBJECT
public:
    ReportsTab(FinanceService &finance, SchoolSettingsService &settings, const QString &schoolId,
               QWidget *parent = nullptr);

    bool isLoaded() const { return fees_.has_value(); }
    QList<Chip *> levelChips() const { return chips_; }
    QComboBox *sortBox() const { return sort_; }
    QPushButton *exportButton() const { return export_; }
    // The tiles' values: expected, collected, outstanding, rate.
    QStringList tileTexts() const;
    // The class rows on show, in order.
    const QList<ClassRow> &shownClassRows() const { return shown_; }
    QString countText() const;
    // Opens the report as shown (tiles, level, order and class lines) as a PDF
    // in the document preview, which prints and saves it.
    void exportPdf();

private:
    void rebuild();
    void redrawTable();
    void setLevel(Level level);

    FinanceService &finance_;
    QString schoolId_;
    cloud::ListenerRegistration listener_;
    cloud::ListenerRegistration schoolListener_;
    std::optional<FirestoreDoc> school_;
    std::optional<QList<FirestoreDoc>> fees_;
    QList<ClassRow> rows_;
    QList<ClassRow> shown_;
    Level level_ = Level::All;
    ReportSort sortKey_ = ReportSort::RateDesc;
    QStackedWidget *area_;
    QList<QLabel *> tiles_;
    QList<Chip *> chips_;
    QComboBox *sort_;
    QPushButton *export_;
    QLabel *count_;
    QVBoxLayout *table_;
};

}  // namespace lorvane::finance
