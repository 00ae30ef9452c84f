#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace lorvane {

// `selectedChildIdProvider`: the student document id of the child a parent
// picked, for this run only.
class SelectedChildStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::optional<QString> &value() const { return value_; }
    void set(std::optional<QString> studentId);

signals:
    void changed();

private:
    std::optional<QString> value_;
};

}  // namespace lorvane
