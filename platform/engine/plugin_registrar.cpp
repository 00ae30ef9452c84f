/*
 * Keeps one plug-in's implementation and deletes it when it is replaced or the registrar goes.
 */
#include "platform/engine/plugin_registrar.h"

#include <QWidget>

namespace lorvane::engine {

PluginRegistrar::PluginRegistrar(const QString &name, QWidget *view, QObject *parent)
    : QObject(parent), m_name(name), m_view(view)
{
}

PluginRegistrar::~PluginRegistrar()
{
    delete m_instance;
}

QWidget *PluginRegistrar::view() const
{
    return m_view.data();
}

void PluginRegistrar::setInstance(QObject *instance)
{
    // Without this check, handing over the same object twice would delete it and keep the dangling
    // pointer.
    if (instance == m_instance)
        return;
    delete m_instance;
    m_instance = instance;
}

}  // namespace lorvane::engine
