#pragma once

// An administrator of "school-1" signed in over a fresh store judged by the
// server's access rules, with helpers for staff profiles and open sheets.

#include "lib/screens_admin_students/students_fixture.h"

#include "lib/widgets/bottom_sheet.h"
#include "records/school_records.h"

#include <QApplication>
#include <QDateTime>
#include <algorithm>

namespace lorvane::test {

class StaffFixture : public StudentsFixture {
protected:
    static cloud::CollectionPath profiles()
    {
        return records::schoolCollection(QStringLiteral("school-1"), records::collection::staffProfiles);
    }

    // A profile as the directory lists it: with the creation time it is ordered by.
    QString addProfile(cloud::ValueMap fields)
    {
        fields.insert(records::field::createdAt, cloud::Value::serverTimestamp());
        return await(db_->add(profiles(), fields));
    }

    // `count` profiles in one write, "Staff 000" the oldest: a school large
    // enough that its list is made over several turns of the event loop.
    void addManyProfiles(int count, const QString &role = QStringLiteral("teacher"))
    {
        cloud::WriteBatch batch;
        for (int i = 0; i < count; ++i)
            batch.set(profiles().doc(QStringLiteral("p%1").arg(i, 3, 10, QLatin1Char('0'))),
                      {{records::field::firstName, QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'))},
                       {records::field::lastName, QStringLiteral("Staff")},
                       {records::field::role, role},
                       {records::field::createdAt, QDateTime(QDate(2020, 1, 1), QTime(8, 0)).addSecs(60 * i)}});
        await(db_->commit(batch));
    }

    // What `widgets` show in their order on screen, top to bottom.
    static QStringList namesTopDown(QList<QWidget *> widgets, QWidget *within)
    {
        std::sort(widgets.begin(), widgets.end(), [within](QWidget *a, QWidget *b) {
            return a->mapTo(within, QPoint()).y() < b->mapTo(within, QPoint()).y();
        });
        QStringList names;
        for (QWidget *w : widgets)
            names.append(w->accessibleName());
        return names;
    }

    cloud::ValueMap storedProfile(const QString &id) { return document(profiles().doc(id)).data; }

    QList<cloud::DocumentSnapshot> storedProfiles()
    {
        return await(db_->get(cloud::Query::collection(profiles()))).documents;
    }

    // The content of the bottom sheet open in some window, if it is a T.
    template <typename T>
    static T *openSheet()
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            for (BottomSheet *sheet : top->findChildren<BottomSheet *>())
                if (!sheet->isClosing())
                    if (auto *content = qobject_cast<T *>(sheet->content()))
                        return content;
        return nullptr;
    }

    static QStringList texts(const cloud::Value &list)
    {
        QStringList out;
        for (const cloud::Value &item : list.toList())
            out.append(item.toString());
        return out;
    }
};

}  // namespace lorvane::test
