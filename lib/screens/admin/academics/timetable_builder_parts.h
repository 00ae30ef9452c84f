#pragma once

#include <QIcon>
#include <QWidget>
#include <functional>

namespace lorvane::academics {

class IconBusyButton;

// The builder's progress row: three dots ("Streams", "Subjects", "Generate")
// joined by lines; passed steps show a tick, the current one a bold label.
class StepIndicator : public QWidget {
    Q_OBJECT
public:
    explicit StepIndicator(int step, QWidget *parent = nullptr);
};

// The bar at the foot of every builder step: an outlined "Back" when the step
// has a way back, and one filled primary button at the right, disabled while
// the step offers no action.
class NavBar : public QWidget {
    Q_OBJECT
public:
    NavBar(std::function<void()> onBack, const QString &label, const QIcon &icon, QWidget *parent = nullptr);
    // Sets what the primary button does; an empty function disables it.
    void setNext(std::function<void()> onNext);
    IconBusyButton *primary() const { return primary_; }

private:
    IconBusyButton *primary_;
    std::function<void()> onNext_;
};

}  // namespace lorvane::academics
