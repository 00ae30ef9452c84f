#pragma once

// A whole school's filled student template, as the student import benchmarks
// feed it: row i of `rows` students, each with its own name, class, phone and
// parents' addresses.

#include "lib/services/student_import.h"
#include "xlsx_builder.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QStringList>

namespace lorvane::bench {

inline QStringList filledStudentRow(int i)
{
    QStringList row = StudentImport::templateExampleRow();
    row[0] = QStringLiteral("Kofi%1").arg(i);
    row[1] = QStringLiteral("Mensah%1").arg(i % 97);
    row[3] = i % 2 ? QStringLiteral("Female") : QStringLiteral("Male");
    row[5] = QStringLiteral("Primary %1").arg(1 + i % 6);
    row[9] = QStringLiteral("024%1").arg(1000000 + i);
    row[10] = QStringLiteral("father%1@example.com").arg(i);
    row[18] = QStringLiteral("mother%1@example.com").arg(i);
    return row;
}

// The headers and `rows` filled rows as an XLSX file whose text cells are
// shared strings, as spreadsheet programs save them.
inline QByteArray filledStudentWorkbook(int rows)
{
    QStringList shared;
    QHash<QString, int> index;
    QByteArray sheet;
    QList<QStringList> lines{StudentImport::templateHeaders()};
    for (int i = 0; i < rows; ++i)
        lines.append(filledStudentRow(i));
    for (int r = 0; r < lines.size(); ++r) {
        sheet += "<row r=\"" + QByteArray::number(r + 1) + "\">";
        for (int col = 0; col < lines[r].size(); ++col) {
            const QString &text = lines[r][col];
            if (text.isEmpty())
                continue;
            auto at = index.constFind(text);
            if (at == index.cend()) {
                at = index.insert(text, int(shared.size()));
                shared.append(text);
            }
            QByteArray ref;
            for (int n = col + 1; n > 0; n = (n - 1) / 26)
                ref.prepend(char('A' + (n - 1) % 26));
            sheet += "<c r=\"" + ref + QByteArray::number(r + 1) + "\" t=\"s\"><v>" + QByteArray::number(*at) + "</v></c>";
        }
        sheet += "</row>";
    }
    return test::workbook(sheet, shared);
}

}  // namespace lorvane::bench
