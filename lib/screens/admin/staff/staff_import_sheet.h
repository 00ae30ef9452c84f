#pragma once

#include "lib/screens/admin/students/import_sheet_frame.h"
#include "lib/services/staff_import.h"

namespace lorvane {

// The staff import sheet: download the template, upload a filled file, review
// its rows and import them as staff profiles.
class StaffImportSheet : public ImportSheetOf<StaffImport, StaffImportRow> {
    Q_OBJECT
public:
    // Opens the sheet over the window of `anchor`; it closes itself after an import.
    static StaffImportSheet *open(QWidget *anchor, const QString &schoolId);

    explicit StaffImportSheet(const QString &schoolId, QWidget *parent = nullptr);

protected:
    QWidget *buildPreview(QWidget *parent) override;
    QString importLabel(qsizetype ready) const override;
    QString importedText(int count) const override;
    void setImportErrorText(const std::optional<QString> &text) override;

private:
    QWidget *importErrorBox_ = nullptr;
};

}  // namespace lorvane
