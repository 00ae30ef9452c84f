#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/value.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QComboBox;

namespace lorvane::accountant {

class LiveList;

// A combo box that chooses one record of a live list (a student, a fee
// template). The choice is kept by id while the list changes, so a snapshot
// arriving while the sheet is open never moves it.
class RecordChoice : public QObject {
    Q_OBJECT
public:
    struct Look {
        // The box's text for a record.
        std::function<QString(const FirestoreDoc &)> label;
        // Which records the box offers; every one when unset.
        std::function<bool(const FirestoreDoc &)> offered;
        // A first item that chooses nothing.
        std::optional<QString> noneText;
        // Whether the box falls back to `noneText` when the chosen record
        // leaves the list, rather than showing nothing chosen.
        bool goneShowsNone = true;
    };

    // Fills `box` (which owns the choice) from `list` now and on every change.
    RecordChoice(QComboBox *box, LiveList *list, Look look);

    const std::optional<QString> &chosenId() const { return chosenId_; }
    // The chosen record while the list still offers it.
    std::optional<FirestoreDoc> chosen() const;

signals:
    // The person picked `record` in the box.
    void picked(const FirestoreDoc &record);

private:
    void fill();
    std::optional<FirestoreDoc> find(const QString &id) const;

    QComboBox *box_;
    QPointer<LiveList> list_;
    Look look_;
    std::optional<QString> chosenId_;
};

}  // namespace lorvane::accountant
