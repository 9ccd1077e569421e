#include "WindowJobs.h"

#include "TestSupport.h"
#include "copyjob/ThreadCopy.h"
#include "db/CopyTaskParams.h"
#include "db/TaskRecords.h"
#include "mainwindow/new_scheduller.h"
#include "scheduler/TaskRunner.h"
#include "scriptjob/ThreadScript.h"

#include <QDir>
#include <QFile>
#include <QStandardItemModel>

WindowJobs::WindowJobs() = default;

WindowJobs::~WindowJobs()
{
    release();
}

void WindowJobs::release()
{
    TestSupport::writeFile(m_dir.path() + QStringLiteral("/gate"), "open");
}

qint64 WindowJobs::addCopy(const QString& name, const QString& gateFlag)
{
    QStandardItemModel ext, files, dirs;
    CopyTaskParams task;
    task.taskname = name;
    // The gated copy has a file to copy once its gate opens; the quick one fails on a missing source at once.
    const QString source
        = m_dir.path() + (gateFlag.isEmpty() ? QStringLiteral("/missing") : QStringLiteral("/big.bin"));
    if (!gateFlag.isEmpty() && !QFile::exists(source))
        TestSupport::writeFile(source, QByteArray(2 * 1024 * 1024, 'x'));
    QDir().mkpath(m_dir.path() + QStringLiteral("/dest"));
    task.sourcefilesnames = QStringList{source};
    task.destdir = m_dir.path() + QStringLiteral("/dest");
    task.ext = &ext;
    task.files = &files;
    task.dirs = &dirs;
    if (!gateFlag.isEmpty()) {
        // The program before the copy holds the job until the gate opens or the folder is gone.
        const QString script = m_dir.path() + QStringLiteral("/gate.sh");
        TestSupport::writeFile(script,
                               "#!/bin/sh\n"
                               "while [ ! -e \"$1\" ] && [ -d \"${1%/*}\" ]; do sleep 0.02; done\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        task.do_before = 1;
        task.execute_before = script;
        task.execute_before_cmd = gateFlag;
        task.execute_before_dir = m_dir.path();
    }
    QString error;
    return TaskRecords().insertCopyTask(task, &error);
}

qint64 WindowJobs::addScript(const QString& name, const QString& script)
{
    QString error;
    return TaskRecords().insertScript(name, script, 2, &error);
}

qint64 WindowJobs::addRunningTask(Kind kind, const QString& name)
{
    if (kind == Kind::Copy)
        return addCopy(name, m_dir.path() + QStringLiteral("/gate"));
    // The stop request aborts the evaluation.
    return addScript(name, QStringLiteral("while (true) {}"));
}

qint64 WindowJobs::addQuickTask(Kind kind, const QString& name)
{
    return kind == Kind::Copy ? addCopy(name, QString()) : addScript(name, QStringLiteral("engine.writeLn('готово');"));
}

bool WindowJobs::start(new_scheduller& window, qint64 taskId, bool finished)
{
    TaskRunner& runner = window.runner();
    const int before = runner.copyJobs().size() + runner.scriptJobs().size();
    runner.runTask(taskId);
    if (runner.copyJobs().size() + runner.scriptJobs().size() == before)
        return false;
    if (finished) {
        // The removal is a queued event: without an event loop here the ended job stays listed.
        for (ThreadCopy* job : runner.copyJobs())
            job->wait(job->taskId() == taskId ? ULONG_MAX : 0);
        for (ThreadScript* job : runner.scriptJobs())
            job->wait(job->taskId() == taskId ? ULONG_MAX : 0);
    } else if (!runner.isRunning(taskId)) {
        return false;
    }
    return true;
}
