// Entry of the application library. The engine resolves this symbol after
// loading data/app.so and calls it on the UI thread once the plug-ins are
// registered. The root application replaces the placeholder below.
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/engine/app_entry.h"
#include "platform/engine/engine.h"

LORVANE_APP_ENTRY(engine)
{
    QWidget *view = engine->view();
    if (!view)
        return 1;
    auto *layout = new QVBoxLayout(view);
    auto *title = new QLabel(QStringLiteral("Lorvane"), view);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    return 0;
}
