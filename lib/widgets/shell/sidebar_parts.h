#pragma once

// Pieces shared by the portal shell's sidebar, its bottom bar and the sidebar of
// pushed pages. Internal to the shell folder.

#include "lib/theme/app_text.h"

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QWidget>

class QVariantAnimation;

namespace lorvane::shell_detail {

// The sidebar widths, and the widths at which the frames change.
inline constexpr int kRailWidth = 84;
inline constexpr int kLabelledWidth = 220;
inline constexpr int kSidebarFrom = 900;
inline constexpr int kLabelsFrom = 1200;

// The logo at 36 × 36 and, when labelled, "Lorvane" beside it.
QWidget *makeBrandRow(bool labelled, QWidget *parent);
// A thin line in white at 10 %, horizontal.
QWidget *makeDivider(QWidget *parent);

// A navigation entry: an icon, optionally a label beside it (sidebar) or below
// it (bottom bar), optionally on an orange pill while selected. The pill's
// colour change animates.
class NavEntry : public QAbstractButton {
    Q_OBJECT
public:
    enum class Shape { Row, Column };
    struct Look {
        Shape shape = Shape::Row;
        int iconSize = 22;
        TextStyle labelStyle;
        TextStyle selectedLabelStyle;
        QColor selectedColor;    // icon and label while selected
        QColor unselectedColor;  // otherwise
        bool pill = true;        // an orange pill behind the selected entry
        int pillAnimationMs = 150;
        int height = 44;
    };

    NavEntry(const QIcon &icon, const QIcon &activeIcon, const QString &label, Look look, QWidget *parent = nullptr);

    void setLabelled(bool labelled);
    bool isLabelled() const { return labelled_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QString label() const { return label_; }
    // The pill's colour as drawn now (transparent when there is none).
    QColor pillColor() const { return pillColor_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QIcon icon_, activeIcon_;
    QString label_;
    Look look_;
    bool labelled_ = true;
    bool selected_ = false;
    QColor pillColor_ = Qt::transparent;
    QVariantAnimation *animation_;
};

}  // namespace lorvane::shell_detail
