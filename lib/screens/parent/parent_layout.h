#pragma once

#include "lib/models/linked_child.h"

#include <QPointer>
#include <QWidget>

class QStackedWidget;
class QVBoxLayout;

namespace lorvane {

class FamilySubjectSource;
class ResponsivePortalShell;

// The parent's portal at "/parent". It follows the children linked to the
// account: while none has answered it shows progress; with none linked, or
// none still inside the 90-day window after leaving the school, a full page
// says why there is nothing to show; otherwise the four tabs, each screen
// built once and kept alive while the portal shows.
class ParentLayout : public QWidget {
    Q_OBJECT
public:
    enum class Face { Loading, NoChildren, AccessEnded, Portal };

    explicit ParentLayout(QWidget *parent = nullptr);

    Face face() const { return face_; }
    int selectedIndex() const { return selected_; }
    void selectTab(int index);
    QWidget *currentScreen() const;
    ResponsivePortalShell *shell() const { return shell_; }
    // The texts of the blocked page, in order (empty unless it shows).
    QStringList blockedTexts() const;

    // The line under a child's name on the blocked page.
    static QString leftSchoolLine(const LinkedChild &child);

private:
    void rebuild();
    void showPage(QWidget *page, Face face);

    FamilySubjectSource *source_;
    QVBoxLayout *layout_;
    QPointer<QWidget> page_;
    QStackedWidget *stack_ = nullptr;
    ResponsivePortalShell *shell_ = nullptr;
    Face face_ = Face::Loading;
    int selected_ = 0;
};

}  // namespace lorvane
