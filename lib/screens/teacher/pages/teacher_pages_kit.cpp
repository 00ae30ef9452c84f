#include "lib/screens/teacher/pages/teacher_pages_kit.h"

#include "lib/screens/accountant/finance_texts.h"
#include "lib/screens/admin/admin_kit.h"
#include "lib/widgets/shell/shell_services.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lorvane::teacher {

Session currentSession()
{
    Session session;
    if (const auto profile = shell::currentProfile()) {
        session.schoolId = profile->schoolId.value_or(QString());
        session.uid = profile->uid;
        session.displayName = profile->displayName;
        session.email = profile->email;
    }
    return session;
}

QLabel *textLabel(const QString &text, const TextStyle &style, QWidget *parent, bool wrap)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    style.applyTo(label);
    return label;
}

QFrame *card(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setProperty("lvCard", true);
    return frame;
}

QWidget *waitingView(QWidget *parent)
{
    auto *view = new QWidget(parent);
    view->setObjectName(QStringLiteral("waiting"));
    auto *column = new QVBoxLayout(view);
    auto *ring = new admin_kit::Spinner(36, view);
    ring->setAccessibleName(QStringLiteral("Loading"));
    column->addStretch(1);
    column->addWidget(ring, 0, Qt::AlignCenter);
    column->addStretch(1);
    return view;
}

QScrollArea *scrollingColumn(QWidget *parent, QVBoxLayout **column, int margin)
{
    auto *area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(area);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(12);
    area->setWidget(content);
    *column = layout;
    return area;
}

namespace {

QString rgba(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

class Pill : public QFrame {
public:
    Pill(const QString &text, const QColor &accent, QWidget *parent) : QFrame(parent)
    {
        setObjectName(QStringLiteral("pill"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 3, 10, 3);
        auto *label = textLabel(text, AppText::labelSm().withWeight(QFont::DemiBold), this);
        accountant::setAccentText(label, accent);
        row->addWidget(label);
        setAccessibleName(text);
        QColor fill = accent;
        fill.setAlphaF(0.12);
        QColor border = accent;
        border.setAlphaF(0.35);
        setStyleSheet(QStringLiteral("QFrame#pill { background: %1; border: 1px solid %2; border-radius: 12px; }")
                          .arg(rgba(fill), rgba(border)));
    }
};

}  // namespace

QWidget *pill(const QString &text, const QColor &accent, QWidget *parent)
{
    return new Pill(text, accent, parent);
}

void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            clearLayout(inner);
        }
        delete item;
    }
}

namespace {

PrintServices &services()
{
    static PrintServices s;
    return s;
}

}  // namespace

void setPrintServices(PrintServices s)
{
    services() = std::move(s);
}

const PrintServices &printServices()
{
    return services();
}

}  // namespace lorvane::teacher
