#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace lorvane::engine {

// The handle a plug-in's registration entry receives. The plug-in hands the
// engine its implementation (a QObject implementing the plug-in's interface);
// the registrar owns it from then on and the application finds it by name.
class PluginRegistrar : public QObject
{
    Q_OBJECT

public:
    PluginRegistrar(const QString &name, QWidget *view, QObject *parent = nullptr);
    ~PluginRegistrar() override;

    const QString &name() const { return m_name; }

    // The widget dialogs of the plug-in should be parented to.
    QWidget *view() const;

    // Takes ownership; a second call replaces (and deletes) the first instance.
    void setInstance(QObject *instance);
    QObject *instance() const { return m_instance; }

private:
    QString m_name;
    QPointer<QWidget> m_view;
    QObject *m_instance = nullptr;
};

}  // namespace lorvane::engine
