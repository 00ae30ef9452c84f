/*
 * Covers the translation of type groups into Qt name filters and the dialogs that answer through a
 * future. The dialog test starts a request, finds the open dialog among the top-level windows,
 * answers it as a user would and only then awaits the future, since nothing else would close the
 * dialog.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>

#include "platform/plugins/file_selector/file_dialogs.h"
#include "platform/plugins/file_selector/file_selector.h"
#include "support/test_support.h"

using lorvane::file_selector::nameFilters;
using lorvane::file_selector::TypeGroup;
using lorvane::test::waitUntil;

namespace {

// Stays null if no visible file dialog turns up, so callers assert on it before use.
QFileDialog *openDialog()
{
    QFileDialog *found = nullptr;
    waitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (dialog && dialog->isVisible())
                found = dialog;
        }
        return found != nullptr;
    });
    return found;
}

}  // namespace

TEST(FileSelector, TypeGroupsBecomeDialogFilters)
{
    EXPECT_EQ(nameFilters({}), QStringList());
    // A leading dot and surrounding blanks are dropped: " csv " becomes *.csv.
    EXPECT_EQ(nameFilters({{QStringLiteral("Spreadsheets"), {"xlsx", ".xls", " csv "}}}),
              QStringList{QStringLiteral("Spreadsheets (*.xlsx *.xls *.csv)")});
    EXPECT_EQ(nameFilters({{QStringLiteral("Images"), {"png"}}, {QString(), {}}}),
              (QStringList{QStringLiteral("Images (*.png)"), QStringLiteral("Files (*)")}));
}

TEST(FileSelector, DialogAnswersWithTheChosenFileOrNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString chosen = dir.filePath(QStringLiteral("students.xlsx"));
    QFile file(chosen);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    lorvane::file_selector::FileSelector selector(nullptr);
    QFuture<QString> accepted =
        selector.openFile({{QStringLiteral("Spreadsheets"), {"xlsx"}}}, dir.path());
    QFileDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Spreadsheets (*.xlsx)")});
    dialog->selectFile(chosen);
    // accept() is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
    EXPECT_EQ(lorvane::test::await(accepted), chosen);

    QFuture<QString> cancelled = selector.pickImage(dir.path());
    // The accepted dialog is no longer visible, so this search finds the new one.
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    // Cancelling still completes the future, with an empty path.
    EXPECT_EQ(lorvane::test::await(cancelled), QString());
}
