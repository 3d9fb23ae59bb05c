/*
 * Takes a picture of the operator's centers page after a local copy of the database has been run.
 * Environment variables direct that copy to a file in the run's folder, and the settings are
 * loaded again so they take effect. Two centers and their users are then seeded, the operator
 * signs in, the copy runs, and the page is refreshed and given time to finish its status check
 * before it is saved. The environment belongs to the whole process, so the variables are unset and
 * the settings reloaded at the end.
 */
#include "app_screen_kit.h"
#include "config/settings.h"
#include "services/mongo_local_backup_service.h"
#include "views/centers/centers_view.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

namespace {

// The operator's centers page with the local database copy's controls, after
// one copy into a file server of the run's folder.
bool write_centers_backup(const QDir& out) {
    SeededRun run;
    bool ok = run.ready();
    qputenv("LOCAL_MONGODB_URI",
            (QStringLiteral("file://") + run.scratch(QStringLiteral("local_copy.db"))).toUtf8());
    qputenv("MONGO_BACKUP_SOURCE_DBS", "tesmora");
    // Has to follow the two qputenv calls and come before the copy is run, otherwise the settings
    // would not reflect the new variables.
    load_settings();
    const QString sao_mai =
        run.add_center(QStringLiteral("Trung tâm Ngoại ngữ Sao Mai"), false,
                       Document{{QStringLiteral("code"), QStringLiteral("TTNNSM")},
                                {QStringLiteral("phone"), QStringLiteral("0901234567")},
                                {QStringLiteral("email"), QStringLiteral("lienhe@saomai.edu.vn")}});
    run.add_user(QStringLiteral("lan.saomai"), UserRole::CENTER_ADMIN, sao_mai);
    run.add_center(QStringLiteral("Gia sư Hoa Sen"), false,
                   Document{{QStringLiteral("code"), QStringLiteral("HOASEN")}});
    run.add_user(QStringLiteral("vanhanh"), UserRole::SUPER_ADMIN);
    if (ok && run.sign_in(QStringLiteral("vanhanh"))) {
        // The first member of the result tells whether the copy worked. A failure makes the screen
        // fail but does not stop the picture from being taken.
        ok &= MongoLocalBackupService().run_backup(ActorScope{UserRole::SUPER_ADMIN, {}, {}, {}}).first;
        WindowPage shot(run.auth, QStringLiteral("centers"));
        if (!shot.page<CentersView>())
            return false;
        CentersView& view = *shot.page<CentersView>();
        view.refresh();
        // Keeps the event loop turning so the page can receive its status while this function
        // waits, in slices of up to 50 ms. After 20 seconds the wait ends and the page is saved as
        // it stands.
        const QDeadlineTimer deadline(20000);
        while (view.mongo_status_pending() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        let_paint(400);
        ok &= shot.save(out.filePath(QStringLiteral("centers_backup.png")));
    } else {
        ok = false;
    }
    QFile::remove(run.scratch(QStringLiteral("local_copy.db")));
    qunsetenv("LOCAL_MONGODB_URI");
    qunsetenv("MONGO_BACKUP_SOURCE_DBS");
    // Runs after the variables are gone, so that later screens in the same process do not keep
    // this screen's settings.
    load_settings();
    return ok;
}

QList<Screen> backup_screens() {
    return {
        {QStringLiteral("centers_backup"),
         QStringLiteral("the operator's centers page with the local database copy's button and status line"),
         write_centers_backup},
    };
}

const ScreenListRegistrar backup_screens_registrar(backup_screens);

}  // namespace
