#pragma once

#include <QIcon>
#include <QWidget>

class QButtonGroup;

namespace lorvane {

// A row of joined segments of which exactly one is selected (term pickers,
// view switches), following the theme's colours.
class SegmentedButton : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedButton(const QStringList &labels, int currentIndex = 0, QWidget *parent = nullptr);

    int currentIndex() const;
    void setCurrentIndex(int index);
    int count() const;
    QString labelAt(int index) const;

signals:
    // Only for changes the user makes or setCurrentIndex with another index.
    void currentIndexChanged(int index);

private:
    QButtonGroup *group_;
};

}  // namespace lorvane
