#pragma once

// The cloud plug-in as the program's start meets it, reduced to what the
// server choice follows (the address in use and whether the school server is
// within reach), in an engine that holds nothing else.

#include "platform/core/error.h"
#include "platform/core/futures.h"
#include "platform/engine/cloud_plugin_api.h"
#include "platform/engine/engine.h"

#include <QHash>
#include <QObject>

namespace lorvane::test {

class FakeCloudCore : public QObject, public engine::CloudCorePlugin {
    Q_OBJECT
    Q_INTERFACES(lorvane::engine::CloudCorePlugin)
public:
    explicit FakeCloudCore(QString address) : address_(std::move(address)) {}

    void initializeApp() override {}
    bool isInitialized() const override { return true; }
    QFuture<cloud::ValueMap> call(const QString &, const cloud::ValueMap &) override
    {
        return failedFuture<cloud::ValueMap>(Error(errc::Unavailable, QStringLiteral("No callables here.")));
    }
    QString serverAddress() const override { return address_; }
    bool isServerReachable() const override { return reachable_; }
    bool isServerStoreReachable() const override { return storeReachable_; }
    QMetaObject::Connection onServerReachabilityChanged(QObject *context, std::function<void()> slot) override
    {
        return connect(this, &FakeCloudCore::reachabilityChanged, context, std::move(slot));
    }

    // Another of the server's replicas in use, as after the link moved on.
    void setAddress(const QString &address) { address_ = address; }
    void setReachable(bool reachable)
    {
        reachable_ = reachable;
        emit reachabilityChanged();
    }
    void setStoreReachable(bool reachable)
    {
        storeReachable_ = reachable;
        emit reachabilityChanged();
    }

signals:
    void reachabilityChanged();

private:
    QString address_;
    bool reachable_ = true;
    bool storeReachable_ = true;
};

class FakeEngine : public engine::Engine {
public:
    void add(const char *name, QObject *plugin) { plugins_.insert(QString::fromLatin1(name), plugin); }

    QWidget *view() const override { return nullptr; }
    const engine::Project &project() const override { return project_; }
    engine::PluginRegistrar *registrarForPlugin(const QString &) override { return nullptr; }
    QStringList pluginNames() const override { return plugins_.keys(); }
    QObject *pluginInstance(QStringView name) const override { return plugins_.value(name.toString()); }
    void setNextFrameCallback(std::function<void()>) override {}
    void forceRedraw() override {}
    void reloadSystemFonts() override {}

private:
    engine::Project project_;
    QHash<QString, QObject *> plugins_;
};

}  // namespace lorvane::test
