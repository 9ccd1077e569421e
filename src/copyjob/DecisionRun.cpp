/*
 * Runs one copy job for a stored task and passes its decisions and progress on as signals of its
 * own. start checks the task's kind, reads the options, connects to the job and starts it; the
 * job's signals then fill the error count and the log until thread_stopped marks the end. Before
 * the first successful start there is no job, and the queries answer with empty values.
 */
#include "copyjob/DecisionRun.h"

#include "copyjob/ThreadCopy.h"
#include "scheduler/RunnerRecords.h"

DecisionRun::DecisionRun(RunnerRecords& records, const ProgramSettings& settings, const Clock* clock, QObject* parent)
    : QObject(parent)
    , m_records(records)
    , m_settings(settings)
    , m_clock(clock)
{
}

DecisionRun::~DecisionRun()
{
    if (m_job)
        m_job->requestStop();
}

bool DecisionRun::start(qint64 taskId, CopyPurpose purpose, const QString& verifyVersion, QString* error)
{
    // A negative kind means the read failed and the error is already set; 0 means no such task,
    // and 1 is a copy task.
    const int kind = m_records.taskKind(taskId, error);
    if (kind < 0)
        return false;
    if (kind != 1) {
        *error = kind == 0 ? QStringLiteral("Задание не найдено в базе данных")
                           : QStringLiteral("Просмотр и проверка копии есть только у заданий копирования");
        return false;
    }
    if (!CopyJobOptions::fromRecords(m_records, taskId, m_settings, &m_options, error))
        return false;
    // Set after fromRecords, which assigns the whole struct and would put the purpose back to Copy
    // and the version back to empty.
    m_options.purpose = purpose;
    m_options.verifyVersion = verifyVersion;
    m_job = std::make_unique<ThreadCopy>();
    m_job->setClock(m_clock);
    m_job->setOptions(m_options);
    m_finished = false;
    m_errors = 0;
    ThreadCopy* job = m_job.get();
    // All connections are made before the job starts, so that its first signals are not lost.
    connect(job, &ThreadCopy::decisions, this, &DecisionRun::decisions);
    connect(job, &ThreadCopy::setPercent, this, [this](qint64, double percent) { emit progress(percent); });
    connect(job, &ThreadCopy::setTaskStatus, this, [this](qint64, const QString& status, bool failed) {
        // Only a failure with an empty status counts as an error; a failed status that carries
        // text leaves the count alone.
        if (failed && status.isEmpty())
            ++m_errors;
    });
    connect(job, &ThreadCopy::save_thread_log, this, [this](qint64, const QStringList& lines) { m_log = lines; });
    // thread_stopped comes after every queued decision and the log, so the owner sees the whole run before its end.
    connect(job, &ThreadCopy::thread_stopped, this, [this](qint64) {
        // Set before the signal, so that a slot of finished already sees isRunning as false and
        // gets the saved log.
        m_finished = true;
        emit finished();
    });
    job->start();
    return true;
}

void DecisionRun::stop()
{
    if (m_job && m_job->isRunning())
        m_job->requestStop();
}

bool DecisionRun::isRunning() const
{
    // Stays true until thread_stopped has been handled here, which can be later than the end of
    // the thread itself.
    return m_job && !m_finished;
}

CopyDecisionTotals DecisionRun::totals() const
{
    return m_job ? m_job->decisionTotals() : CopyDecisionTotals();
}

QStringList DecisionRun::logLines() const
{
    // During the run the lines come from the job itself; afterwards they are those save_thread_log
    // delivered.
    return m_job && !m_finished ? m_job->logLines() : m_log;
}

bool DecisionRun::wasStopped() const
{
    return m_job && m_job->isStopRequested();
}

QString DecisionRun::destination() const
{
    return m_job ? m_job->effectiveDestination() : QString();
}
