#pragma once

#include "lib/models/firestore_doc.h"

#include <QList>
#include <QWidget>

class QPushButton;

namespace lorvane::teacher {

// A class's students as its card held them when the sheet was opened, with
// "Print List" for the class roster. Later changes of the class do not reach
// an open sheet.
class RosterSheet : public QWidget {
    Q_OBJECT
public:
    RosterSheet(const QString &className, const QList<FirestoreDoc> &students, QWidget *parent = nullptr);

    // Opens the sheet over the window of `anchor`.
    static RosterSheet *open(QWidget *anchor, const QString &className, const QList<FirestoreDoc> &students);

    QPushButton *printButton() const { return print_; }
    bool isPrinting() const { return printing_; }

private:
    void printRoster();
    void setPrinting(bool printing);

    QString className_;
    QList<FirestoreDoc> students_;
    QPushButton *print_;
    QWidget *spinner_;
    bool printing_ = false;
};

}  // namespace lorvane::teacher
