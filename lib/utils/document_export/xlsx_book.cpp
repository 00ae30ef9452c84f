#include "lib/utils/document_export/xlsx_book.h"

#include <QFile>
#include <QTemporaryDir>
#include <type_traits>
#include <xlsxwriter.h>

#ifdef LORVANE_XLSXWRITER_DEEPBIND
#include <dlfcn.h>
#endif

namespace lorvane::documents {

namespace {

// The spreadsheet writer zips through the system's minizip, while QuaZip (which
// the import readers use in the same process) exports its own, incompatible
// functions of the same names. Linked the ordinary way, whichever library loads
// first would serve both and the other crashes. On Linux the writer is therefore
// loaded in a symbol scope of its own, where its minizip calls reach minizip.
struct XlsxApi {
    decltype(&::workbook_new_opt) newWorkbook = nullptr;
    decltype(&::workbook_add_worksheet) addWorksheet = nullptr;
    decltype(&::worksheet_activate) activate = nullptr;
    decltype(&::worksheet_write_string) writeString = nullptr;
    decltype(&::worksheet_write_number) writeNumber = nullptr;
    decltype(&::workbook_close) close = nullptr;

    bool usable() const
    {
        return newWorkbook && addWorksheet && activate && writeString && writeNumber && close;
    }
};

const XlsxApi &xlsxApi()
{
    static const XlsxApi api = [] {
        XlsxApi a;
#ifdef LORVANE_XLSXWRITER_DEEPBIND
        void *library = dlopen(LORVANE_XLSXWRITER_DEEPBIND, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (!library)
            return a;
        auto load = [library](auto &function, const char *name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
        };
        load(a.newWorkbook, "workbook_new_opt");
        load(a.addWorksheet, "workbook_add_worksheet");
        load(a.activate, "worksheet_activate");
        load(a.writeString, "worksheet_write_string");
        load(a.writeNumber, "worksheet_write_number");
        load(a.close, "workbook_close");
#else
        a = XlsxApi{&::workbook_new_opt, &::workbook_add_worksheet, &::worksheet_activate,
                    &::worksheet_write_string, &::worksheet_write_number, &::workbook_close};
#endif
        return a;
    }();
    return api;
}

}  // namespace

QString safeSheetName(const QString &wanted, const QString &fallback)
{
    constexpr int kMaxLength = 31;
    QString name = wanted;
    for (QChar &ch : name) {
        if (QStringView(u"[]:*?/\\").contains(ch))
            ch = u'-';
    }
    if (name.size() > kMaxLength) {
        int cut = kMaxLength;
        // Never split a character outside the basic plane in two.
        if (name.at(cut - 1).isHighSurrogate())
            --cut;
        name.truncate(cut);
    }
    while (name.startsWith(u'\''))
        name.remove(0, 1);
    while (name.endsWith(u'\''))
        name.chop(1);
    if (name.trimmed().isEmpty())
        return fallback;
    return name;
}

QByteArray writeWorkbook(const QString &sheetName, const QList<XlsxRow> &rows)
{
    const XlsxApi &xlsx = xlsxApi();
    if (!xlsx.usable())
        return {};
    // This version of the writer can only write to a file: a private temporary
    // folder that is gone when the bytes are read back.
    QTemporaryDir dir;
    if (!dir.isValid())
        return {};
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("book.xlsx")));
    const QByteArray tmpdir = QFile::encodeName(dir.path());

    lxw_workbook_options options{};
    options.constant_memory = LXW_FALSE;
    options.tmpdir = const_cast<char *>(tmpdir.constData());
    lxw_workbook *workbook = xlsx.newWorkbook(path.constData(), &options);
    if (!workbook)
        return {};

    const QByteArray name = sheetName.toUtf8();
    lxw_worksheet *sheet = xlsx.addWorksheet(workbook, name.constData());
    if (!sheet) {
        xlsx.close(workbook);
        return {};
    }
    xlsx.activate(sheet);

    for (int r = 0; r < rows.size(); ++r) {
        const XlsxRow &row = rows[r];
        for (int c = 0; c < row.size(); ++c) {
            if (const QString *text = std::get_if<QString>(&row[c])) {
                const QByteArray utf8 = text->toUtf8();
                xlsx.writeString(sheet, lxw_row_t(r), lxw_col_t(c), utf8.constData(), nullptr);
            } else {
                xlsx.writeNumber(sheet, lxw_row_t(r), lxw_col_t(c), std::get<double>(row[c]), nullptr);
            }
        }
    }

    if (xlsx.close(workbook) != LXW_NO_ERROR)
        return {};
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

}  // namespace lorvane::documents
