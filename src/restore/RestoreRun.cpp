/*
 * Turns a restore request into a copy job, and the job's signals into a log and a final result.
 * start() works through the task record, the version, the plan, the run lock and the job options
 * in that order, and refuses at the first step that fails. While the job runs, its signals feed
 * the totals and the failure flag. Its log signal leads to jobEnded(), which builds the lines; its
 * stop signal leads to release(), which stores them and so relies on jobEnded() having come first.
 * A set m_job marks a restore under way.
 */
#include "restore/RestoreRun.h"

#include "copyjob/CopyJobOptions.h"
#include "copyjob/ThreadCopy.h"
#include "db/TaskStatusLog.h"
#include "platform/Clock.h"
#include "restore/RestoreVersions.h"
#include "scheduler/RunnerRecords.h"
#include "scheduler/TaskRunLock.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The deepest folder that holds every target, which the job names as its destination in its checks and lines.
QString commonFolder(const QStringList& targets)
{
    if (targets.isEmpty())
        return QStringLiteral("/");
    // Compares whole path parts, not characters: "/data/ab" and "/data/a" give "/data". For "/a"
    // and "/b" just the empty part before the first slash is shared, which joins to "" and becomes
    // "/" below.
    QStringList common = targets.first().split(QLatin1Char('/'));
    for (const QString& target : targets) {
        const QStringList parts = target.split(QLatin1Char('/'));
        int same = 0;
        while (same < common.size() && same < parts.size() && common.at(same) == parts.at(same))
            ++same;
        common = common.mid(0, same);
    }
    const QString folder = common.join(QLatin1Char('/'));
    return folder.isEmpty() ? QStringLiteral("/") : folder;
}

} // namespace

RestoreRun::RestoreRun(RunnerRecords& records, const ProgramSettings& settings, const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_records(records)
    , m_settings(settings)
    , m_clock(clock)
{
}

RestoreRun::~RestoreRun()
{
    // Disconnecting first keeps the job's last signals from reaching a half-destroyed object, so a
    // restore ended this way stores no log and emits no finished(). The lock is a member and goes
    // after this body, when the job has already ended.
    if (m_job) {
        m_job->disconnect(this);
        m_job->requestStop();
        m_job->wait();
        delete m_job;
    }
}

// A restore at 14:07:09 on 5 March 2024 gives ".до-восстановления-20240305-140709".
QString RestoreRun::suffixAt(const QDateTime& when)
{
    return QStringLiteral(".до-восстановления-") + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

ThreadCopy* RestoreRun::job() const
{
    return m_job;
}

bool RestoreRun::isRunning() const
{
    return m_job != nullptr;
}

void RestoreRun::stop()
{
    if (!m_job)
        return;
    // Just marks the stop and asks for it; m_job stays set until the job's own signals bring
    // release(). jobEnded() and release() read the flag to report a stopped restore.
    m_stopped = true;
    m_job->requestStop();
}

bool RestoreRun::start(const Request& request, QString* error)
{
    // The plan, totals and lines belong to the running job, so a second start must not touch them.
    if (m_job) {
        *error = QStringLiteral("Восстановление уже выполняется");
        return false;
    }
    // A negative kind means the lookup failed, with the reason already in `error`; 0 is an unknown
    // task and 1 a copy task.
    const int kind = m_records.taskKind(request.taskId, error);
    if (kind < 0)
        return false;
    if (kind != 1) {
        *error = kind == 0 ? QStringLiteral("Задание не найдено в базе данных")
                           : QStringLiteral("Восстановление из копии есть только у заданий копирования");
        return false;
    }
    CopyJobOptions options;
    if (!CopyJobOptions::fromRecords(m_records, request.taskId, m_settings, &options, error))
        return false;
    const QString named = QStringLiteral("Задание «") + options.taskname + QStringLiteral("»");
    QVector<RestoreVersion> versions;
    QString versionError;
    if (!RestoreVersions::read(request.taskId, options.destdir, options.create_add_dir,
                               RestoreVersions::folderFormat(options.name_add_dir), &versions, &versionError)) {
        *error = QStringLiteral("Каталог приемника не прочитан: ") + versionError;
        return false;
    }
    // The path comes from the listing and is not built from the requested name, so a name that is
    // no listed version is refused here.
    const int index = RestoreVersions::indexOf(versions, request.version);
    if (index < 0) {
        *error = QStringLiteral("Версия «") + request.version + QStringLiteral("» не найдена в каталоге приемника ")
            + QDir::toNativeSeparators(options.destdir);
        return false;
    }
    const RestoreVersion& version = versions.at(index);
    if (!QFileInfo(version.path).isDir()) {
        *error = QStringLiteral("Каталог копии не найден: ") + QDir::toNativeSeparators(version.path);
        return false;
    }
    // The destination of a task with dated sub-folders holds every version side by side; its sources are each
    // version, never all of them at once.
    if (request.toOriginal && version.isDestination() && options.create_add_dir) {
        *error = QStringLiteral("На исходное место восстанавливается одна версия: выберите датированный подкаталог");
        return false;
    }
    if (!request.toOriginal && request.folder.trimmed().isEmpty()) {
        *error = QStringLiteral("Не выбран каталог, в который восстановить файлы");
        return false;
    }
    // Made absolute and cleaned, so that the plan, the log line and the job all get the same path.
    // It stays empty for a restore to the original places, where the targets come from the plan.
    const QString folder = request.toOriginal ? QString() : QDir::cleanPath(QDir(request.folder).absolutePath());

    QVector<RestoreSelection> selections = request.selections;
    // No selection stands for the whole version, expressed as one folder with an empty relative
    // path.
    if (selections.isEmpty())
        selections.append(RestoreSelection{QString(), true});
    m_plan = request.toOriginal
        ? RestorePlan::toOriginal(version.path, selections, options.sourcefilesnames, options.do_add_dir)
        : RestorePlan::intoFolder(version.path, selections, folder);
    if (m_plan.isEmpty()) {
        *error = QStringLiteral("Нечего восстанавливать: выбранные файлы не относятся ни к одному источнику задания");
        return false;
    }

    // Taken before any member of the previous restore except the plan is reset, and held by the
    // member until release(), so that it covers the job's whole life.
    m_lock = std::make_unique<TaskRunLock>(m_records.runLockScope(), request.taskId);
    if (m_lock->take() == TaskRunLock::Outcome::HeldElsewhere) {
        m_lock.reset();
        *error = named + QStringLiteral(" сейчас выполняется: восстановление не запущено. Дождитесь окончания задания");
        return false;
    }

    // Fixed once here, so that entries kept aside early and late in a long restore share one
    // suffix.
    m_suffix = request.suffix.isEmpty() ? suffixAt(m_clock.currentDateTime()) : request.suffix;
    m_taskId = request.taskId;
    // Clears what an earlier restore left, since the same object can be started again.
    m_failed = false;
    m_stopped = false;
    m_totals = CopyDecisionTotals();
    m_lines.clear();
    const QString from = version.isDestination()
        ? QStringLiteral("каталога приемника ") + QDir::toNativeSeparators(version.path)
        : QStringLiteral("версии ") + version.name;
    const QString to = request.toOriginal ? QStringLiteral(" на исходное место")
                                          : QStringLiteral(" в каталог ") + QDir::toNativeSeparators(folder);
    const QString rule = request.overwrite
        ? QStringLiteral("; отличающиеся файлы заменяются")
        : QStringLiteral("; отличающиеся файлы сохраняются с окончанием ") + m_suffix;
    m_firstLine = QStringLiteral("Восстановление из копии: ") + named + QStringLiteral(", из ") + from + to + rule;

    // From here the task's options become those of the restore. This has to follow the version
    // lookup and the plan, which still need the task's own destdir, sourcefilesnames and
    // do_add_dir. Sources and targets are parallel lists and must be replaced together.
    options.purpose = CopyPurpose::Restore;
    options.sourcefilesnames = m_plan.sources;
    options.restoreTargets = m_plan.targets;
    options.destdir = request.toOriginal ? commonFolder(m_plan.targets) : folder;
    // The entries come back where the plan puts them; empty folders are part of what was backed up.
    options.do_add_dir = false;
    options.copy_empty_dir = true;
    options.restoreSuffix = m_suffix;
    options.restoreOverwrite = request.overwrite;

    // Has no parent: release() or the destructor deletes it.
    auto* job = new ThreadCopy;
    job->setClock(&m_clock);
    job->setOptions(options);
    m_job = job;
    // With `this` as context, Qt runs the handlers in this object's thread and drops them on
    // disconnect. All are connected before start(), so no early signal is missed.
    connect(job, &ThreadCopy::decisions, this, [this](const QVector<CopyDecision>& batch) {
        m_totals.add(batch);
        emit decisions(batch);
    });
    connect(job, &ThreadCopy::setPercent, this, [this](qint64, double percent) { emit progress(percent); });
    connect(job, &ThreadCopy::setTaskStatus, this, [this](qint64, const QString&, bool failed) {
        // One failed status is enough: the flag is not cleared by later good ones.
        if (failed)
            m_failed = true;
    });
    connect(job, &ThreadCopy::save_thread_log, this, [this](qint64, const QStringList& lines) { jobEnded(lines); });
    connect(job, &ThreadCopy::thread_stopped, this, &RestoreRun::release);
    job->start();
    return true;
}

void RestoreRun::jobEnded(const QStringList& jobLines)
{
    m_lines.clear();
    m_lines.append(m_firstLine);
    for (const QString& entry : qAsConst(m_plan.unmapped))
        m_lines.append(QStringLiteral("Не относится ни к одному источнику задания, не восстановлено: ") + entry);
    m_lines.append(jobLines);
    qint64 written = 0;
    // Sums every kind of decision that counts as a write; KeptAside and Unchanged are also
    // reported as figures of their own.
    for (int kind = 0; kind < CopyDecision::kindCount; ++kind) {
        if (CopyDecision::isWrite(CopyDecision::Kind(kind)))
            written += m_totals.counts[size_t(kind)];
    }
    const QString counts = QStringLiteral("восстановлено файлов: ") + QString::number(written)
        + QStringLiteral(", сохранено под новым именем: ")
        + QString::number(m_totals.count(CopyDecision::Kind::KeptAside)) + QStringLiteral(", не изменилось: ")
        + QString::number(m_totals.count(CopyDecision::Kind::Unchanged));
    // A stop is named before errors, so a stopped restore that also had errors is logged as
    // stopped.
    if (m_stopped)
        m_lines.append(QStringLiteral("Восстановление остановлено; ") + counts);
    else if (m_failed)
        m_lines.append(QStringLiteral("Восстановление завершено с ошибками; ") + counts);
    else
        m_lines.append(QStringLiteral("Восстановление завершено без ошибок; ") + counts);
}

void RestoreRun::release()
{
    ThreadCopy* job = m_job;
    if (!job)
        return;
    // The job announces its stop from its own run, so its thread may still be finishing.
    job->wait();
    // Cleared before finished() is emitted, so a receiver sees isRunning() false and may start the
    // next restore. Deletion is deferred because this call may come from the job's own signal.
    m_job = nullptr;
    job->deleteLater();
    // The lock goes only now: the job has written its last file.
    m_lock.reset();
    QString storeError;
    TaskStatusLog::write(m_taskId, m_lines, RunState::Other, &storeError);
    emit finished(!m_failed && !m_stopped, storeError);
}
