#include "scheduler/TaskPlanCache.h"

#include "db/Sql.h"
#include "platform/Clock.h"

#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <thread>

// A read running on a thread of its own: what it was started for, and its result once `done` is set.
struct TaskPlanCache::Job
{
    enum class Kind
    {
        All,
        Rows
    };
    Kind kind = Kind::All;
    qint64 number = 0;
    qint64 atMs = 0;
    // A read of every task that confirms the one before it.
    bool confirms = false;
    qint64 manyNumber = -1;
    // The plan must wait for this read; a confirmation leaves the plan in use meanwhile.
    bool blocking = true;
    // The cache was emptied meanwhile, so the result is dropped.
    bool discarded = false;
    QVector<qint64> taskIds;
    QHash<qint64, qint64> changes;
    // The connection's settings, taken on the cache's thread.
    QString driver;
    QString databaseName;
    QString host;
    QString userName;
    QString password;
    QString options;
    int port = -1;
    std::function<bool()> beforeResult;

    std::thread thread;
    std::atomic<bool> done{false};
    bool ok = false;
    QString error;
    QHash<qint64, PassRecord> records;
    QHash<qint64, Entry> entries;
    QSet<QString> texts;

    void run(int serial);
};

void TaskPlanCache::Job::run(int serial)
{
    // A connection belongs to the thread that made it, so this one is made, used and removed here.
    const QString name = QStringLiteral("rendal-plan-read-%1").arg(serial);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        db.setDatabaseName(databaseName);
        db.setHostName(host);
        db.setUserName(userName);
        db.setPassword(password);
        db.setConnectOptions(options);
        db.setPort(port);
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            // The statements share one transaction, as the task list's read does.
            const bool own = db.transaction();
            ok = kind == Kind::All ? ScheduleRecords::readPass(db, records, &error)
                                   : ScheduleRecords::readPassFor(db, taskIds, records, &error);
            if (own && !db.commit())
                db.rollback();
            db.close();
        }
        if (beforeResult && !beforeResult()) {
            ok = false;
            error = QStringLiteral("held back");
        }
        if (ok && kind == Kind::All) {
            // The entries are made here too, so that the cache's thread only swaps them in.
            entries.reserve(records.size());
            for (auto it = records.cbegin(); it != records.cend(); ++it)
                entries.insert(it.key(), entryOf(it.value(), texts));
            records.clear();
        }
    }
    QSqlDatabase::removeDatabase(name);
}

TaskPlanCache::TaskPlanCache(const Clock& clock)
    : m_clock(clock)
    , m_receiver(std::make_unique<QObject>())
{
}

TaskPlanCache::~TaskPlanCache()
{
    if (m_job && m_job->thread.joinable())
        m_job->thread.join();
    if (m_disposer.joinable())
        m_disposer.join();
}

TaskPlanCache::Entry TaskPlanCache::entryOf(const PassRecord& record, QSet<QString>& texts)
{
    PassRecord kept = record;
    kept.schedule.start_date = shared(record.schedule.start_date, texts);
    kept.schedule.start_time = shared(record.schedule.start_time, texts);
    return {kept, TaskScheduleTest(kept.schedule, kept.lastRun)};
}

QString TaskPlanCache::shared(const QString& text, QSet<QString>& texts)
{
    const auto found = texts.constFind(text);
    if (found != texts.constEnd())
        return *found;
    texts.insert(text);
    return text;
}

const TaskPlanCache::Entry* TaskPlanCache::find(qint64 taskId) const
{
    const auto found = m_entries.constFind(taskId);
    return found == m_entries.constEnd() ? nullptr : &found.value();
}

void TaskPlanCache::clear()
{
    m_entries.clear();
    m_texts.clear();
    m_manyRead = -1;
    m_valid = false;
    m_readings.clear();
    m_readFor.clear();
    m_unconfirmed = -1;
    m_snapshot = -1;
    if (m_job)
        m_job->discarded = true;
}

void TaskPlanCache::applyAll(QHash<qint64, Entry>& entries, QSet<QString>& texts, qint64 number, qint64 atMs,
                             bool confirms)
{
    ++m_fullReads;
    m_snapshot = number;
    m_entries.swap(entries);
    m_texts.swap(texts);
    m_valid = true;
    m_readings.clear();
    m_readFor.clear();
    if (confirms) {
        // The confirmation: what was committed after the first read is read again as it settles.
        m_settled = m_unconfirmed;
        if (number != m_settled)
            m_readings.append({number, atMs});
        m_unconfirmed = -1;
    } else {
        m_settled = number;
        m_unconfirmed = number;
        m_unconfirmedAtMs = atMs;
    }
}

void TaskPlanCache::applyRows(const QVector<qint64>& taskIds, const QHash<qint64, qint64>& changes,
                              const QHash<qint64, PassRecord>& records, qint64 number, qint64 atMs)
{
    m_rowReads += taskIds.size();
    for (qint64 taskId : taskIds) {
        m_readFor.insert(taskId, changes.value(taskId));
        const auto found = records.constFind(taskId);
        if (found == records.constEnd())
            m_entries.remove(taskId);
        else
            m_entries.insert(taskId, entryOf(found.value()));
    }
    if (m_readings.isEmpty() || m_readings.last().number != number)
        m_readings.append({number, atMs});
}

TaskPlanCache::State TaskPlanCache::readAll(qint64 number, qint64 nowMs, bool wait, int expectedTasks, bool blocking,
                                            qint64 manyNumber, QString* error)
{
    const bool confirms = m_unconfirmed >= 0 && nowMs - m_unconfirmedAtMs >= confirmMs;
    if (!wait && std::max(expectedTasks, int(m_entries.size())) >= m_backgroundFrom) {
        // One read at a time: the one in flight is taken in first, and the next refresh decides again.
        if (m_job) {
            m_job->blocking = true;
            return State::Reading;
        }
        auto job = std::make_unique<Job>();
        job->kind = Job::Kind::All;
        job->number = number;
        job->atMs = nowMs;
        job->confirms = confirms;
        job->manyNumber = manyNumber;
        job->blocking = blocking;
        startJob(std::move(job));
        return State::Reading;
    }
    QHash<qint64, PassRecord> records;
    if (!m_records.readPass(records, error)) {
        clear();
        return State::Failed;
    }
    QHash<qint64, Entry> entries;
    QSet<QString> texts;
    entries.reserve(records.size());
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        entries.insert(it.key(), entryOf(it.value(), texts));
    if (manyNumber >= 0)
        m_manyRead = manyNumber;
    applyAll(entries, texts, number, nowMs, confirms);
    return State::Current;
}

void TaskPlanCache::startJob(std::unique_ptr<Job> job)
{
    const QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    job->driver = db.driverName();
    job->databaseName = db.databaseName();
    job->host = db.hostName();
    job->userName = db.userName();
    job->password = db.password();
    job->options = db.connectOptions();
    job->port = db.port();
    job->beforeResult = m_beforeResult;
    static std::atomic<int> serial{0};
    Job* running = job.get();
    m_job = std::move(job);
    ++m_backgroundReads;
    QObject* receiver = m_receiver.get();
    running->thread = std::thread([running, receiver, id = ++serial, this] {
        running->run(id);
        running->done = true;
        // Posted to the receiver, so that a cache destroyed meanwhile (which joins this thread first) gets nothing.
        QMetaObject::invokeMethod(
            receiver,
            [this] {
                if (m_arrived)
                    m_arrived();
            },
            Qt::QueuedConnection);
    });
}

bool TaskPlanCache::isReading() const
{
    return m_job && !m_job->done;
}

bool TaskPlanCache::finishJob(QString* error)
{
    std::unique_ptr<Job> job = std::move(m_job);
    job->thread.join();
    if (job->discarded)
        return true;
    if (!job->ok) {
        clear();
        return Sql::failed(error, job->error);
    }
    if (job->kind == Job::Kind::All) {
        if (job->manyNumber >= 0)
            m_manyRead = job->manyNumber;
        applyAll(job->entries, job->texts, job->number, job->atMs, job->confirms);
        // The job now holds the plan it replaced: tens of thousands of entries, freed on a thread of their own.
        if (m_disposer.joinable())
            m_disposer.join();
        m_disposer = std::thread([old = std::move(job)]() mutable { old.reset(); });
    } else {
        applyRows(job->taskIds, job->changes, job->records, job->number, job->atMs);
    }
    return true;
}

bool TaskPlanCache::refresh(QString* error)
{
    return update(true, 0, error) == State::Current;
}

TaskPlanCache::State TaskPlanCache::refreshWithoutWaiting(int expectedTasks, QString* error)
{
    return update(false, expectedTasks, error);
}

TaskPlanCache::State TaskPlanCache::update(bool wait, int expectedTasks, QString* error)
{
    // The number a read of changed tasks just taken in was made for: while it stands, nothing is left to read.
    qint64 rowsReadFor = -1;
    if (m_job) {
        if (wait || m_job->done) {
            if (m_job->kind == Job::Kind::Rows && !m_job->discarded)
                rowsReadFor = m_job->number;
            if (!finishJob(error)) {
                // A background read that failed (its own connection refused, say) is made here instead, as before
                // reads went to the background; only a failure here empties the plan for the tick.
                wait = true;
                rowsReadFor = -1;
                if (error)
                    error->clear();
            }
        } else if (m_job->blocking) {
            return State::Reading;
        }
    }
    qint64 number = 0;
    if (!m_records.readPlanCommit(&number, error)) {
        clear();
        return State::Failed;
    }
    const qint64 nowMs = m_clock.monotonicMs();
    if (!m_valid || number < m_settled)
        return readAll(number, nowMs, wait, expectedTasks, true, -1, error);
    if (m_unconfirmed >= 0 && nowMs - m_unconfirmedAtMs >= confirmMs && !m_job) {
        const State confirmed = readAll(number, nowMs, wait, expectedTasks, false, -1, error);
        // A confirmation in the background leaves the plan in use, brought up to date below as at any tick.
        if (confirmed != State::Reading)
            return confirmed;
    }
    if (number == rowsReadFor)
        return State::Current;
    const qint64 settledBefore = m_settled;
    while (!m_readings.isEmpty() && nowMs - m_readings.first().atMs >= settleMs) {
        m_settled = m_readings.first().number;
        m_readings.removeFirst();
    }
    // A settled commit is never looked at again, nor what a task was read for up to it.
    if (m_settled != settledBefore) {
        for (auto it = m_readFor.begin(); it != m_readFor.end();)
            it = it.value() <= m_settled ? m_readFor.erase(it) : std::next(it);
    }
    if (number == m_settled)
        return State::Current;
    if (number - m_settled >= keptCommits)
        return readAll(number, nowMs, wait, expectedTasks, true, -1, error);
    QHash<qint64, qint64> changes;
    if (!m_records.readPlanChanges(m_settled, changes, error)) {
        clear();
        return State::Failed;
    }
    // A change of many tasks, read together with every other task; one that a read of every task saw already is not
    // (the read that follows it by confirmMs covers a commit whose rows came late).
    const auto many = changes.constFind(0);
    if (many != changes.constEnd() && many.value() > std::max(m_unconfirmed, m_manyRead))
        return readAll(number, nowMs, wait, expectedTasks, true, many.value(), error);
    changes.remove(0);
    QVector<qint64> taskIds;
    taskIds.reserve(changes.size());
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        if (m_readFor.value(it.key(), -1) < it.value())
            taskIds.append(it.key());
    }
    if (taskIds.size() > maxChangedRows)
        return readAll(number, nowMs, wait, expectedTasks, true, -1, error);
    if (!wait && !taskIds.isEmpty() && taskIds.size() >= m_backgroundRowsFrom) {
        // Tasks changed only by commits that the latest read of every task came after are read again as they settle,
        // which the tick after that read made here too: the plan stays in use meanwhile.
        const bool news = std::any_of(taskIds.cbegin(), taskIds.cend(),
                                      [&](qint64 taskId) { return changes.value(taskId) > m_snapshot; });
        if (m_job) {
            if (!news)
                return State::Current;
            m_job->blocking = true;
            return State::Reading;
        }
        auto job = std::make_unique<Job>();
        job->kind = Job::Kind::Rows;
        job->number = number;
        job->atMs = nowMs;
        job->blocking = news;
        job->taskIds = taskIds;
        for (qint64 taskId : qAsConst(taskIds))
            job->changes.insert(taskId, changes.value(taskId));
        startJob(std::move(job));
        return news ? State::Reading : State::Current;
    }
    // A read of changed tasks in flight is taken in first, so that what it read never overwrites a newer row.
    if (!wait && m_job && m_job->kind == Job::Kind::Rows) {
        m_job->blocking = true;
        return State::Reading;
    }
    QHash<qint64, PassRecord> records;
    if (!m_records.readPassFor(taskIds, records, error)) {
        clear();
        return State::Failed;
    }
    applyRows(taskIds, changes, records, number, nowMs);
    return State::Current;
}
