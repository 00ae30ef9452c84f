// A stand-in for data/app.so: records how the engine called it, and fails on
// request so the engine's failure path can be driven.
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/engine/app_entry.h"
#include "platform/engine/engine.h"

namespace {
int g_calls = 0;
bool g_sawProbe = false;
}  // namespace

extern "C" Q_DECL_EXPORT int lorvane_test_app_calls()
{
    return g_calls;
}

extern "C" Q_DECL_EXPORT bool lorvane_test_app_saw_probe()
{
    return g_sawProbe;
}

extern "C" Q_DECL_EXPORT void lorvane_test_app_reset()
{
    g_calls = 0;
    g_sawProbe = false;
}

// A second entry, for projects that name theirs.
extern "C" Q_DECL_EXPORT int lorvane_test_app_named_entry(lorvane::engine::Engine *)
{
    return 0;
}

LORVANE_APP_ENTRY(engine)
{
    ++g_calls;
    g_sawProbe = engine->pluginInstance(u"probe") != nullptr;
    const int code = qEnvironmentVariableIntValue("LORVANE_TEST_APP_EXIT_CODE");
    if (code != 0)
        return code;
    auto *layout = new QVBoxLayout(engine->view());
    auto *label = new QLabel(QStringLiteral("Test app"), engine->view());
    label->setObjectName(QStringLiteral("testAppLabel"));
    layout->addWidget(label);
    return 0;
}
