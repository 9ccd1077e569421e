// The very first start on a data folder that the installation copy fills: what it restored serves that same run.
// This test process has neither the data folder's plug-in path nor Qt's Russian texts before the window starts; the
// command line's run is a child process of its own.
#include "ProgramRun.h"
#include "RecordingDialogs.h"
#include "TestSupport.h"

#include "core/EngineCore.h"
#include "db/TaskRecords.h"
#include "mainwindow/new_scheduller.h"
#include "scheduler/TaskRunner.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QtTest>

namespace {

// A script that needs the qt.core extension: without it QDir is not defined and the run ends with errors.
QString extensionScript(const QString& folder)
{
    return QStringLiteral("var d = new QDir('") + folder
        + QStringLiteral("');\nengine.writeLn('каталог найден: ' + d.exists());\n");
}

} // namespace

class TestFirstSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowStartOnAnEmptyDataFolder();
    void commandLineRunAfterARestore();
};

void TestFirstSession::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
    // The installation copy is found as "./app_data" of the working folder.
    QVERIFY(QDir::setCurrent(QStringLiteral(RENDAL_BUILD_DIR)));
}

void TestFirstSession::windowStartOnAnEmptyDataFolder()
{
    TestSupport::DataHome home;
    QVERIFY(home.isValid());
    RecordingDialogs dialogs;
    QVERIFY(!QFileInfo::exists(home.dataFolder()));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));

    auto w = std::make_unique<new_scheduller>();
    w->interfaceTimer()->stop();
    QCoreApplication::sendPostedEvents(w.get(), QEvent::MetaCall);
    QCOMPARE(dialogs.shown.size(), 1);
    QVERIFY2(dialogs.shown.first().text.contains(QStringLiteral("Произведено восстановление с резервной копии")),
             qPrintable(dialogs.shown.first().text));

    // Qt's own buttons speak Russian in this session already.
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));

    // A script task that imports the extension from the restored plug-in runs cleanly now, not after a restart.
    QString error;
    const qint64 id
        = TaskRecords().insertScript(QStringLiteral("Первый сеанс"), extensionScript(home.home()), 2, &error);
    QVERIFY2(id > 0, qPrintable(error));
    QVERIFY(w->fillTaskTable());
    QCOMPARE(w->runner().runTask(id), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!w->hasJobs(), 60000);
    QCOMPARE(w->core().tasks().statusText(id), QStringLiteral("Завершено без ошибок"));
    const QString console = w->console()->toPlainText();
    QVERIFY2(console.contains(QStringLiteral("каталог найден: true")), qPrintable(console));
    QVERIFY2(!console.contains(QStringLiteral("Ошибка загрузки плагина")), qPrintable(console));
}

void TestFirstSession::commandLineRunAfterARestore()
{
    // The real program, started without its window: the data folder holds the settings and the database with the
    // task, but lost its plug-ins, which the start restores before it runs the task.
    ProgramRun run;
    QVERIFY(run.isValid());
    QVERIFY(run.openRecords());
    QString error;
    const qint64 id
        = TaskRecords().insertScript(QStringLiteral("После восстановления"), extensionScript(run.home()), 2, &error);
    QVERIFY2(id > 0, qPrintable(error));
    run.closeRecords();
    QVERIFY(QDir(run.dataFolder() + QStringLiteral("/plugins")).removeRecursively());

    const ProgramRun::Result result = run.runCommand({QStringLiteral("--run"), QString::number(id)});
    const QString described = result.output + QStringLiteral("\n--- stderr:\n") + result.errors;
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.errors.contains(QStringLiteral("Произведено восстановление с резервной копии")),
             qPrintable(described));
    QVERIFY2(result.output.contains(QStringLiteral("каталог найден: true")), qPrintable(described));
    QVERIFY2(!result.output.contains(QStringLiteral("Ошибка загрузки плагина")), qPrintable(described));
    QVERIFY(QFileInfo::exists(run.dataFolder() + QStringLiteral("/plugins/script/librendal_qtcore.so")));
}

QTEST_MAIN(TestFirstSession)
#include "TestFirstSession.moc"
