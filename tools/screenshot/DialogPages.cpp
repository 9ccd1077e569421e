// Shows the preview, the check and the restore of a copy task and saves a picture of each:
//   rendal_dialog_screenshots TASK_ID OUT_FOLDER   (writes preview.png, verify.png, restore.png)
// It runs on the data folder the environment names (XDG_DATA_HOME), whose database holds the task and whose runs
// made its backup; tools/dialog-screenshots.sh prepares both.
#include "core/EngineCore.h"
#include "desktop/Resources.h"
#include "headless/HeadlessStartup.h"
#include "mainwindow/DecisionDialog.h"
#include "platform/Clock.h"
#include "restore/gui/RestoreDialog.h"
#include "scheduler/DatabaseRunnerRecords.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QStyleFactory>
#include <QThread>
#include <QTreeView>

#include <cstdio>

namespace {

bool grab(QWidget* dialog, const QString& path)
{
    for (int i = 0; i < 30; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
    return dialog->grab().save(path);
}

// Runs the dialog's job to its end, for at most a minute.
bool waitForEnd(DecisionDialog& dialog)
{
    QElapsedTimer waited;
    waited.start();
    while (dialog.isRunning() && waited.elapsed() < 60000) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
    return !dialog.isRunning();
}

bool decide(EngineCore& core, CopyPurpose purpose, qint64 taskId, const QString& path)
{
    DecisionDialog dialog(purpose, std::make_unique<DatabaseRunnerRecords>(), core.programSettings(), &core.clock());
    QString error;
    if (!dialog.start(taskId, core.tasks().nameOf(taskId), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    dialog.resize(900, 560);
    dialog.show();
    return waitForEnd(dialog) && grab(&dialog, path);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    initRendalResources();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const qint64 taskId = QString::fromLocal8Bit(argv[1]).toLongLong();
    const QString out = QString::fromLocal8Bit(argv[2]) + QLatin1Char('/');
    EngineCore core(Clock::system());
    if (!HeadlessStartup::open(core, [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); }))
        return 1;

    bool ok = decide(core, CopyPurpose::Preview, taskId, out + QStringLiteral("preview.png"));
    ok = decide(core, CopyPurpose::Verify, taskId, out + QStringLiteral("verify.png")) && ok;

    RestoreDialog restore(std::make_unique<DatabaseRunnerRecords>(), core.programSettings(), core.clock());
    QString error;
    if (!restore.load(taskId, core.tasks().nameOf(taskId), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    restore.resize(900, 600);
    restore.show();
    restore.tree()->expandToDepth(1);
    ok = grab(&restore, out + QStringLiteral("restore.png")) && ok;
    return ok ? 0 : 1;
}
