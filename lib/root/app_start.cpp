/*
 * Starts the desktop program: it wires the engine's plug-ins into the service slots of pages and
 * services, then builds the root widget in the engine's view. The connect functions hand out
 * lambdas that find their plug-in again at call time, so a late call ends in an error or a neutral
 * value rather than in a destroyed object. The cloud connection comes first, because it can stop
 * the start and because the server choice asks the initialised core plug-in for its address. When
 * the root widget is destroyed, a handler empties service slots and then shuts the cloud app down.
 */
#include "lib/root/app_start.h"
#include "lib/widgets/accessible_controls.h"

#include "lib/providers/provider_container.h"
#include "lib/services/cloud_functions.h"
#include "lib/services/people_service.h"
#include "lib/utils/document_export/document_export.h"

#include "lib/root/lorvane_app.h"
#include "lib/screens/admin/academics/timetable_tab.h"
#include "lib/screens/admin/comms/compose_sheet.h"
#include "lib/screens/admin/settings/admin_settings_screen.h"
#include "lib/screens/parent/parent_settings_screen.h"
#include "lib/screens/shared/document_preview_page.h"
#include "lib/screens/student/student_settings_screen.h"
#include "lib/screens/accountant/accountant_kit.h"
#include "lib/screens/accountant/accountant_settings_screen.h"
#include "lib/screens/superadmin/superadmin_settings_screen.h"
#include "lib/screens/accountant/receipt_preview_page.h"
#include "lib/screens/admin/students/bulk_import_sheet.h"
#include "lib/screens/admin/staff/staff_import_sheet.h"
#include "lib/screens/home/profile_screen.h"
#include "lib/screens/auth/server_choice_dialog.h"
#include "lib/services/server_link.h"
#include "lib/screens/auth/signup_screen.h"
#include "lib/screens/teacher/teacher_grades_screen.h"
#include "lib/screens/teacher/pages/teacher_pages_kit.h"
#include "lib/screens/teacher/pages/teacher_settings_screen.h"
#include "lib/services/auth_service.h"
#include "lib/services/cloud_app.h"
#include "lib/theme/app_fonts.h"
#include "lib/widgets/shell/shell_services.h"
#include "platform/core/error.h"
#include "platform/core/futures.h"
#include "platform/engine/cloud_plugin_api.h"
#include "platform/engine/engine.h"
#include "platform/prefs/preferences.h"
#include "platform/plugins/file_selector/file_selector_plugin.h"
#include "platform/plugins/printing/printing_plugin.h"
#include "platform/plugins/sharing/sharing_plugin.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

namespace lorvane {

namespace {

// Crash reporting and push messages are set up on phones only; this build
// runs on the desktop.
constexpr bool kSupportsCrashlyticsAndPush = false;

// Reading and writing share this key; under a new name, a session kept by an earlier run would no
// longer be found.
constexpr auto kOpenSessionKey = "lv_open_login_session";

// Ends the start with an exception. Because it is [[noreturn]], callers can use the looked-up
// pointer right after their null check, without an else branch.
[[noreturn]] void missing(const char *name)
{
    throw Error(errc::FailedPrecondition, QStringLiteral("The %1 plug-in is not registered.").arg(QLatin1String(name)));
}

// Core, database and authentication are all required here: an absent one throws FailedPrecondition
// and startApplication() goes no further. The core plug-in is initialised before the database
// service is taken from its own plug-in, so keep that order.
void connectCloudApp(engine::Engine &engine)
{
    auto *core = engine.plugin<engine::CloudCorePlugin>();
    if (!core)
        missing(engine::CloudCorePlugin::registrationName);
    core->initializeApp();
    // The server side's callables (absence SMS, transfers, payment links).
    QPointer<QObject> coreObject(engine.pluginInstance(QString::fromLatin1(engine::CloudCorePlugin::registrationName)));
    // The first argument is not used; a call is passed on by name and data. The invoker outlives
    // this function, so it holds a QPointer instead of `core`: once the plug-in is destroyed the
    // pointer reads null, the cast gives null, and the caller gets a failed future.
    CloudFunctions::setInvoker([coreObject](const QString &, const QString &name, const cloud::ValueMap &data) {
        if (auto *plugin = qobject_cast<engine::CloudCorePlugin *>(coreObject.data()))
            return plugin->call(name, data);
        return failedFuture<cloud::ValueMap>(
            Error(errc::Unavailable, QStringLiteral("The cloud plug-in is not available.")));
    });

    auto *databasePlugin = engine.plugin<engine::CloudDatabasePlugin>();
    if (!databasePlugin)
        missing(engine::CloudDatabasePlugin::registrationName);
    // This raw pointer goes into a shared_ptr built on an empty owner. Such a pointer has no use
    // count and deletes nothing when it is released, which leaves the engine as the plug-in's one
    // owner.
    auto *identity = engine.plugin<engine::AuthPlugin>();
    if (!identity)
        missing(engine::AuthPlugin::registrationName);
    // The engine owns the plug-in and keeps it until after the application's
    // view has closed, when the cloud app lets go of it: the cloud app only
    // borrows it.
    CloudApp::initialize({databasePlugin->database(), std::shared_ptr<auth::Identity>(std::shared_ptr<void>(), identity)});
    // A staff account whose records could not be written is removed again, so
    // that a retry does not meet an account nobody can use.
    QPointer<QObject> authObject(engine.pluginInstance(QString::fromLatin1(engine::AuthPlugin::registrationName)));
    // The open login session outlives a restart in this data folder's preferences.
    AuthService::setSessionMemory(
        {[] { return prefs::Preferences().string(QString::fromLatin1(kOpenSessionKey)); },
         [](const QString &kept) { prefs::Preferences().setString(QString::fromLatin1(kOpenSessionKey), kept); }});
    // A plug-in that is already gone gives a failed future, so the caller can tell that the
    // account was not removed.
    PeopleService::setAccountRemover([authObject](const QString &uid) {
        if (auto *plugin = qobject_cast<engine::AuthPlugin *>(authObject.data()))
            return plugin->deleteCreatedAccount(uid);
        return failedFuture<void>(
            Error(errc::Unavailable, QStringLiteral("The authentication plug-in is not available.")));
    });
}

// Shares the object storage and file selector plug-ins among remote images, document logos,
// profile photos, the school logo and announcement pictures. Unlike the cloud plug-ins, these are
// not required at the start: a null instance is accepted here and shows up as an Unavailable
// failure when a page uses the service.
void connectPhotos(engine::Engine &engine)
{
    QPointer<QObject> storage = engine.pluginInstance(QString::fromLatin1(engine::StoragePlugin::registrationName));
    QPointer<QObject> files = engine.pluginInstance(QString::fromLatin1(file_selector::FileSelectorPlugin::registrationName));
    // The cast is done anew at each call. It gives null both for a destroyed plug-in and for an
    // object of another type, so the callers' single null check covers both cases.
    auto storagePlugin = [storage] { return qobject_cast<engine::StoragePlugin *>(storage.data()); };
    auto filePlugin = [files] { return qobject_cast<file_selector::FileSelectorPlugin *>(files.data()); };
    // Captures nothing, so the service lambdas can keep a copy that stays valid after this
    // function returns.
    const auto gone = [](const char *name) {
        return Error(errc::Unavailable, QStringLiteral("The %1 plug-in is not available.").arg(QLatin1String(name)));
    };

    shell::ImageSource::setFetch([storagePlugin, gone](const QString &url) {
        if (auto *plugin = storagePlugin())
            return plugin->fetch(url);
        return failedFuture<QByteArray>(gone(engine::StoragePlugin::registrationName));
    });
    // School logos live in object storage too; documents print them from there.
    DocumentExport::setLogoFetcher([storagePlugin, gone](const QString &url) {
        if (auto *plugin = storagePlugin())
            return plugin->fetch(url);
        return failedFuture<QByteArray>(gone(engine::StoragePlugin::registrationName));
    });

    // Built once and used three times: the logo services copy all three functions, and the
    // announcement pictures copy the upload and the download address.
    ProfileScreen::PhotoServices photos;
    photos.pickImage = [filePlugin, gone] {
        if (auto *plugin = filePlugin())
            return plugin->pickImage();
        return failedFuture<QString>(gone(file_selector::FileSelectorPlugin::registrationName));
    };
    photos.upload = [storagePlugin, gone](const QString &path, const QByteArray &bytes, const QString &type) {
        if (auto *plugin = storagePlugin())
            return plugin->upload(path, bytes, type);
        return failedFuture<void>(gone(engine::StoragePlugin::registrationName));
    };
    photos.downloadUrl = [storagePlugin, gone](const QString &path) {
        if (auto *plugin = storagePlugin())
            return plugin->downloadUrl(path);
        return failedFuture<QString>(gone(engine::StoragePlugin::registrationName));
    };
    // The school's logo is picked and stored the same way as a profile photo.
    AdminSettingsScreen::setLogoServices({photos.pickImage, photos.upload, photos.downloadUrl});
    // Announcement pictures: several files at once, stored the same way.
    ComposeSheet::setImageServices({[filePlugin, gone] {
                                        // Resolves to a list of files where `pickImage` gives one
                                        // string, so this slot needs its own filter and its own
                                        // type of failed future.
                                        if (auto *plugin = filePlugin())
                                            return plugin->openFiles({{QStringLiteral("Images"),
                                                                       {QStringLiteral("png"), QStringLiteral("jpg"),
                                                                        QStringLiteral("jpeg"), QStringLiteral("gif"),
                                                                        QStringLiteral("webp"), QStringLiteral("bmp")}}});
                                        return failedFuture<QStringList>(
                                            gone(file_selector::FileSelectorPlugin::registrationName));
                                    },
                                    photos.upload, photos.downloadUrl});
    // Moved last, because the logo and announcement services above copy functions out of `photos`;
    // after an earlier move they would copy from a struct already given away.
    ProfileScreen::setPhotoServices(std::move(photos));
}

// The imports pick their files and offer their templates through the plug-ins.
void connectImports(engine::Engine &engine)
{
    // Absent plug-ins do not stop the start here either; the lambdas below turn a null pointer
    // into a failed future.
    QPointer<QObject> files = engine.pluginInstance(QString::fromLatin1(file_selector::FileSelectorPlugin::registrationName));
    QPointer<QObject> sharing = engine.pluginInstance(QString::fromLatin1(sharing::SharingPlugin::registrationName));
    const auto gone = [](const char *name) {
        return Error(errc::Unavailable, QStringLiteral("The %1 plug-in is not available.").arg(QLatin1String(name)));
    };
    // Its two functions also serve other pages: the staff import takes both, while the score
    // sheets and the accountant's pages take `shareFile`. A change to either one therefore reaches
    // beyond the bulk import.
    BulkImportSheet::Services services;
    services.pickFile = [files, gone] {
        if (auto *plugin = qobject_cast<file_selector::FileSelectorPlugin *>(files.data()))
            return plugin->openFile({{QStringLiteral("Excel or CSV"), {QStringLiteral("xlsx"), QStringLiteral("csv")}}});
        return failedFuture<QString>(gone(file_selector::FileSelectorPlugin::registrationName));
    };
    // The desktop's share saves a copy where the person chooses; the text has no place there.
    services.shareFile = [sharing, gone](const QString &path, const QString &) {
        // The continuation turns the share result into a future without a value. An exception
        // thrown inside it becomes that future's failure, so callers see a failed share and a
        // missing plug-in in the same way.
        if (auto *plugin = qobject_cast<sharing::SharingPlugin *>(sharing.data()))
            return plugin->shareFiles({path}).then([](const sharing::ShareResult &result) {
                // Only `unavailable` counts as a failure; any other status completes the future
                // normally. An error text such as "Disk full" is passed on unchanged, while an
                // empty one is replaced by the general sentence.
                if (result.status == sharing::ShareStatus::unavailable)
                    throw Error(errc::Unavailable, result.error.isEmpty()
                                                       ? QStringLiteral("The file could not be shared.")
                                                       : result.error);
            });
        return failedFuture<void>(gone(sharing::SharingPlugin::registrationName));
    };
    // The teacher's score sheet goes out and comes back the same way.
    TeacherGradesScreen::FileServices scoreSheets;
    // Narrower than the import's picker above: the filter for score sheets offers xlsx but not
    // csv.
    scoreSheets.pickSpreadsheet = [files, gone] {
        if (auto *plugin = qobject_cast<file_selector::FileSelectorPlugin *>(files.data()))
            return plugin->openFile({{QStringLiteral("Excel"), {QStringLiteral("xlsx")}}});
        return failedFuture<QString>(gone(file_selector::FileSelectorPlugin::registrationName));
    };
    scoreSheets.shareFile = services.shareFile;
    TeacherGradesScreen::setFileServices(std::move(scoreSheets));
    StaffImportSheet::setServices({services.pickFile, services.shareFile});
    // The accountant's cash upload and exports use the same dialog and sharing.
    accountant::setFileServices({[files, gone](const QString &name, const QStringList &extensions) {
                                     // The calling page supplies the filter: the name "CSV" with
                                     // the list {"csv"} opens the dialog with that single group.
                                     if (auto *plugin = qobject_cast<file_selector::FileSelectorPlugin *>(files.data()))
                                         return plugin->openFile({{name, extensions}});
                                     return failedFuture<QString>(gone(file_selector::FileSelectorPlugin::registrationName));
                                 },
                                 services.shareFile});
    // Given away only now, after the score sheets, the staff import and the accountant's pages
    // have taken their copies.
    BulkImportSheet::setServices(std::move(services));

    // These are factories, not finished screens. The provider container is created by LorvaneApp's
    // constructor, which runs after this step, so ProviderContainer::current() has to be read when
    // the screen is built and not here.
    shell::SettingsScreens::registerScreen(QStringLiteral("admin"), [] { return new AdminSettingsScreen(ProviderContainer::current().schoolSettings()); });
    shell::SettingsScreens::registerScreen(QStringLiteral("teacher"), [] { return new TeacherSettingsScreen; });
    shell::SettingsScreens::registerScreen(QStringLiteral("student"), [] { return new StudentSettingsScreen; });
    shell::SettingsScreens::registerScreen(QStringLiteral("parent"), [] { return new ParentSettingsScreen; });
    shell::SettingsScreens::registerScreen(QStringLiteral("accountant"), [] { return new AccountantSettingsScreen; });
    shell::SettingsScreens::registerScreen(QStringLiteral("super_admin"), [] { return new SuperAdminSettingsScreen(true); });
}

// Receipts and timetables are previewed, printed and shared through the printing plug-in.
void connectPrinting(engine::Engine &engine)
{
    QPointer<QObject> printingObject = engine.pluginInstance(QString::fromLatin1(printing::PrintingPlugin::registrationName));
    // One factory serves both receipts and documents. It returns null when the plug-in is gone, so
    // a page that asks for a preview must be ready to get no widget.
    const auto preview = [printingObject](printing::DocumentBuilder builder, const printing::PreviewOptions &options,
                                          QWidget *parent) -> QWidget * {
        if (auto *plugin = qobject_cast<printing::PrintingPlugin *>(printingObject.data()))
            return plugin->createPreview(std::move(builder), options, parent);
        return nullptr;
    };
    accountant::ReceiptPreviewPage::setPreviewFactory(preview);
    DocumentPreviewPage::setPreviewFactory(preview);
    TimetableTab::ExportServices exports;
    exports.sharePdf = [printingObject](const QByteArray &pdf, const QString &fileName) {
        if (auto *plugin = qobject_cast<printing::PrintingPlugin *>(printingObject.data()))
            return plugin->sharePdf(pdf, fileName);
        // Unlike the file services, which fail with an error, a missing printing plug-in is
        // answered with a finished `false`. Callers have to look at the value, as no exception
        // arrives.
        return QtFuture::makeReadyFuture(false);
    };
    TimetableTab::setExportServices(std::move(exports));

    teacher::PrintServices teacherPrinting;
    // Printing hands a builder on to the plug-in, while sharing below hands over finished PDF
    // bytes. Both report the outcome as a bool and give `false` without the plug-in.
    teacherPrinting.printDocument = [printingObject](printing::DocumentBuilder builder, const QString &jobName) {
        if (auto *plugin = qobject_cast<printing::PrintingPlugin *>(printingObject.data()))
            return plugin->layoutPdf(std::move(builder), jobName);
        return QtFuture::makeReadyFuture(false);
    };
    teacherPrinting.sharePdf = [printingObject](const QByteArray &pdf, const QString &fileName) {
        if (auto *plugin = qobject_cast<printing::PrintingPlugin *>(printingObject.data()))
            return plugin->sharePdf(pdf, fileName);
        return QtFuture::makeReadyFuture(false);
    };
    teacher::setPrintServices(std::move(teacherPrinting));
}

}  // namespace

// The lambdas ask the core plug-in at each call, so address and reachability are as current as its
// answers. The sign-up registration is different: whether it exists is decided once, from the
// address at this moment, and a later change of address has no effect on it until this function
// runs again. It must therefore come after connectCloudApp().
void connectServerChoice(engine::Engine &engine)
{
    QPointer<QObject> core = engine.pluginInstance(QString::fromLatin1(engine::CloudCorePlugin::registrationName));
    QPointer<QObject> files = engine.pluginInstance(QString::fromLatin1(file_selector::FileSelectorPlugin::registrationName));
    // Captured by value in the lambdas below, each of which thus carries its own QPointer and can
    // outlive this function.
    const auto plugin = [core] { return qobject_cast<engine::CloudCorePlugin *>(core.data()); };
    // The functions are matched by position: address, reachability, change subscription, store
    // reachability. The second and the fourth both take nothing and return a bool, so take care to
    // keep their order.
    ServerLink::setSource({[plugin] {
                               auto *cloud = plugin();
                               // Without the plug-in the address is empty, which the check further
                               // down treats as having no school server.
                               return cloud ? cloud->serverAddress() : QString();
                           },
                           [plugin] {
                               auto *cloud = plugin();
                               // A missing plug-in counts as reachable, so its absence alone is
                               // not reported as a server out of reach. The store check below
                               // follows the same rule.
                               return !cloud || cloud->isServerReachable();
                           },
                           [plugin](QObject *context, std::function<void()> slot) {
                               auto *cloud = plugin();
                               // A default-constructed Connection tests false, so the caller can
                               // tell that no subscription was made.
                               return cloud ? cloud->onServerReachabilityChanged(context, std::move(slot))
                                            : QMetaObject::Connection();
                           },
                           [plugin] {
                               auto *cloud = plugin();
                               return !cloud || cloud->isServerStoreReachable();
                           }});
    ServerLink::setWriteSource({[plugin] {
                                    auto *cloud = plugin();
                                    // Without the plug-in no writes are reported as waiting.
                                    return cloud ? cloud->unsettledServerWrites() : 0;
                                },
                                [plugin](QObject *context, std::function<void(int)> slot) {
                                    auto *cloud = plugin();
                                    return cloud ? cloud->onServerWritesChanged(context, std::move(slot))
                                                 : QMetaObject::Connection();
                                }});
    // Only the certificate picker is supplied; the second service is deliberately passed empty.
    ServerChoiceDialog::setServices({[files] {
                                         if (auto *plugin = qobject_cast<file_selector::FileSelectorPlugin *>(files.data()))
                                             return plugin->openFile({{QStringLiteral("Certificate (PEM)"),
                                                                       {QStringLiteral("crt"), QStringLiteral("pem")}}});
                                         return failedFuture<QString>(Error(
                                             errc::Unavailable, QStringLiteral("Files cannot be chosen here.")));
                                     },
                                     {}});
    // Against a school server a new school registers with that server, over
    // the program's connection; nothing on this computer names an address.
    auto *cloud = plugin();
    // Both conditions matter: a null plug-in cannot be asked for its address, and an empty address
    // means there is no server to register with. Either one leads to the branch that clears the
    // slot.
    if (cloud && !cloud->serverAddress().isEmpty()) {
        SignupScreen::setServerRegistration([plugin](const QJsonObject &request) {
            // Looks the plug-in up again instead of capturing `cloud`, since the sign-up may
            // happen long after this call and a raw pointer would not show that the plug-in has
            // been destroyed.
            if (auto *current = plugin())
                return current->registerSchool(request);
            return failedFuture<QJsonObject>(
                Error(errc::Unavailable, QStringLiteral("The cloud plug-in is not available.")));
        });
    } else {
        // The slot is static and may still hold the function from an earlier call, so it is
        // cleared and not just left alone.
        SignupScreen::setServerRegistration({});
    }
}

// Empties the four slots that connectServerChoice() fills, which also releases the lambdas and
// their hold on the plug-in pointers. A slot added there needs its counterpart here.
void disconnectServerChoice()
{
    SignupScreen::setServerRegistration({});
    ServerLink::setSource({});
    ServerLink::setWriteSource({});
    ServerChoiceDialog::setServices({});
}

// The returned pointer is borrowed: the view is the widget's parent and deletes it. Closing the
// view therefore also sets off the clean-up connected at the end.
LorvaneApp *startApplication(engine::Engine &engine)
{
    // Checked first, so that a start without a view fails before any service has been wired.
    QWidget *view = engine.view();
    if (!view)
        throw Error(errc::FailedPrecondition, QStringLiteral("The engine has no view to draw into."));

    // Before any widget exists: screen readers meet every control the same way.
    installAccessibleControls();
    // A failure here ends the start before anything is shown.
    connectCloudApp(engine);
    if constexpr (kSupportsCrashlyticsAndPush) {
        // Phones only.
    }
    // These steps have to precede the creation of LorvaneApp, whose constructor already builds the
    // first pages through syncPages(); a page that uses a service at once would otherwise meet an
    // empty slot.
    connectPhotos(engine);
    connectImports(engine);
    connectPrinting(engine);
    connectServerChoice(engine);
    // Called before the root widget, because its constructor applies the theme and creates pages.
    AppFonts::ensureLoaded();

    auto *app = new LorvaneApp(view);
    // A widget can have only one layout, and Qt refuses a second one with a warning. A view that
    // already has a layout keeps it, and the app is added there.
    auto *layout = view->layout() ? view->layout() : new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(app);
    // The engine closes the view before the plug-ins: the cloud app lets go of
    // their services then, after the root app and its pages are gone.
    QObject::connect(app, &QObject::destroyed, [] {
        // `destroyed` is emitted by the QObject base, after LorvaneApp's own destructor has
        // deleted the navigator and the provider container. The handler captures nothing, so it
        // does not depend on the app or the engine reference, both of which may be out of reach by
        // then.
        ProfileScreen::setPhotoServices({});
        BulkImportSheet::setServices({});
        StaffImportSheet::setServices({});
        TimetableTab::setExportServices({});
        AdminSettingsScreen::setLogoServices({});
        ComposeSheet::setImageServices({});
        accountant::ReceiptPreviewPage::setPreviewFactory({});
        teacher::setPrintServices({});
        DocumentPreviewPage::setPreviewFactory({});
        accountant::setFileServices({});
        shell::ImageSource::setFetch({});
        DocumentExport::setLogoFetcher({});
        PeopleService::setAccountRemover({});
        AuthService::setSessionMemory({});
        CloudFunctions::setInvoker({});
        disconnectServerChoice();
        // Last in the order: the functions cleared above work with the same cloud plug-ins, so
        // they are taken away before the cloud app lets go of its database and its borrowed
        // authentication plug-in.
        CloudApp::shutdown();
    });
    return app;
}

}  // namespace lorvane
