/*
 * Restores one version of a task's backup through a RestoreRun and reports the result as text and
 * an exit code. start() resolves the task, settles which version to ask for and launches the run;
 * ended() prints the run's lines when it finishes and emits finished(). interrupt() records the
 * signal in m_signal, which ended() later puts above the run's own result.
 */
#include "headless/RestoreCommand.h"

#include "copyjob/CopyJobOptions.h"
#include "core/EngineCore.h"
#include "headless/CommandLine.h"
#include "headless/TaskSelection.h"
#include "restore/RestoreRun.h"
#include "restore/RestoreVersions.h"
#include "scheduler/DatabaseRunnerRecords.h"

#include <csignal>

RestoreCommand::RestoreCommand(EngineCore& core, Output output, Output errors, QObject* parent)
    : QObject(parent)
    , m_core(core)
    , m_output(std::move(output))
    , m_errors(std::move(errors))
{
}

RestoreCommand::~RestoreCommand() = default;

bool RestoreCommand::start(const QString& task, const QString& folder, const QString& version, QString* error)
{
    QVector<qint64> taskIds;
    if (!TaskSelection::resolve(m_core.tasks(), {task}, &taskIds, error))
        return false;
    const qint64 taskId = taskIds.first();
    m_records = std::make_unique<DatabaseRunnerRecords>();
    RestoreRun::Request request;
    request.taskId = taskId;
    request.folder = folder;
    request.version = version;
    if (version.isEmpty() && m_records->taskKind(taskId, error) == 1) {
        // The newest dated version is what a user restores most often; the list holds it right after the destination.
        CopyJobOptions options;
        QVector<RestoreVersion> versions;
        // Each step needs the one before it, and the first that fails leaves request.version
        // empty, as does a list with the destination alone. With two entries, index 0 is the
        // destination and index 1, the newest dated sub-folder, is chosen.
        if (CopyJobOptions::fromRecords(*m_records, taskId, m_core.programSettings(), &options, error)
            && options.create_add_dir
            && RestoreVersions::read(taskId, options.destdir, true, RestoreVersions::folderFormat(options.name_add_dir),
                                     &versions, error)
            && versions.size() > 1)
            request.version = versions.at(1).name;
    }
    // The connection to ended() is made before start(), so that an early end of the run is not
    // missed.
    m_run = std::make_unique<RestoreRun>(*m_records, m_core.programSettings(), m_core.clock());
    connect(m_run.get(), &RestoreRun::finished, this, &RestoreCommand::ended);
    // The run's message is read before the assignment replaces it, so it ends up behind the task's
    // name and number.
    if (!m_run->start(request, error)) {
        *error = QStringLiteral("Задание «") + m_core.tasks().nameOf(taskId) + QStringLiteral("» (номер ")
            + QString::number(taskId) + QStringLiteral("): ") + *error;
        return false;
    }
    return true;
}

void RestoreCommand::interrupt(int signalNumber)
{
    if (m_signal != 0 || !m_run || !m_run->isRunning())
        return;
    m_signal = signalNumber > 0 ? signalNumber : SIGTERM;
    m_errors(QStringLiteral("Выполнение прервано: восстановление останавливается"));
    m_run->stop();
}

void RestoreCommand::ended(bool clean, const QString& storeError)
{
    for (const QString& line : m_run->lines())
        m_output(line);
    if (!storeError.isEmpty())
        m_errors(storeError);
    // The signal overrides `clean`: a run stopped by SIGINT exits with 130 even if it ended clean.
    int code = clean ? CommandLine::exitSuccess : CommandLine::exitFailure;
    if (m_signal == SIGINT)
        code = CommandLine::exitInterrupted;
    else if (m_signal != 0)
        code = m_signal == SIGTERM ? CommandLine::exitTerminated : 128 + m_signal;
    emit finished(code);
}
