#pragma once

// An administrator of "school-1" signed in over a fresh store judged by the
// server's access rules, with helpers for staff profiles and open sheets.

#include "lib/screens_admin_students/students_fixture.h"

#include "lib/widgets/bottom_sheet.h"
#include "records/school_records.h"

#include <QApplication>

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
