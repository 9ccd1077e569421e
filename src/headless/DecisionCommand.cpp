/*
 * Resolves one name to a copy task, lets a DecisionRun work through it and turns its signals into
 * lines of text and an exit code. start() makes the checks and connects the run before launching
 * it. From then on the run's signals drive the work: batches are printed as they arrive, and
 * ended() prints the totals and emits finished(). interrupt() only remembers the signal and asks
 * the run to stop, so the exit code is still worked out in ended().
 */
#include "headless/DecisionCommand.h"

#include "copyjob/CopyDecision.h"
#include "copyjob/DecisionRun.h"
#include "core/EngineCore.h"
#include "db/TaskKind.h"
#include "headless/CommandLine.h"
#include "headless/TaskSelection.h"
#include "scheduler/DatabaseRunnerRecords.h"

#include <csignal>

DecisionCommand::DecisionCommand(EngineCore& core, CopyPurpose purpose, Output output, Output errors, QObject* parent)
    : QObject(parent)
    , m_core(core)
    , m_purpose(purpose)
    , m_output(std::move(output))
    , m_errors(std::move(errors))
{
}

DecisionCommand::~DecisionCommand() = default;

QString DecisionCommand::lineOf(const CopyDecision& decision)
{
    return decision.reasonText() + QLatin1Char('\t') + QString::number(decision.size) + QLatin1Char('\t')
        + decision.source + QLatin1Char('\t') + decision.destination;
}

bool DecisionCommand::start(const QString& name, QString* error, bool* failed)
{
    *failed = false;
    QVector<qint64> taskIds;
    if (!TaskSelection::resolve(m_core.tasks(), {name}, &taskIds, error))
        return false;
    const qint64 taskId = taskIds.value(0);
    m_name = m_core.tasks().nameOf(taskId);
    const QString named = QStringLiteral("Задание «") + m_name + QStringLiteral("» (номер ") + QString::number(taskId)
        + QLatin1Char(')');
    QString readError;
    const TaskKind kind = m_core.taskRecords().readTaskKind(taskId, &readError);
    if (kind == TaskKind::Unreadable) {
        *error = named + QStringLiteral(": тип задания не прочитан: ") + readError;
        *failed = true;
        return false;
    }
    if (kind != TaskKind::Copy) {
        *error = named + QStringLiteral(": просмотр и проверка копии есть только у заданий копирования");
        return false;
    }
    // The run is handed the records object, so the records are created first; m_run is declared
    // after m_records and is therefore destroyed before it.
    m_records = std::make_unique<DatabaseRunnerRecords>();
    m_run = std::make_unique<DecisionRun>(*m_records, m_core.programSettings(), &m_core.clock());
    connect(m_run.get(), &DecisionRun::decisions, this, [this](const QVector<CopyDecision>& batch) {
        for (const CopyDecision& decision : batch)
            m_output(lineOf(decision));
    });
    connect(m_run.get(), &DecisionRun::finished, this, &DecisionCommand::ended);
    if (!m_run->start(taskId, m_purpose, QString(), &readError)) {
        *error = named + QStringLiteral(": ") + readError;
        *failed = true;
        return false;
    }
    return true;
}

void DecisionCommand::interrupt(int signalNumber)
{
    if (m_signal != 0 || !m_run || m_run->isFinished())
        return;
    // Zero in m_signal means that no signal came, so a number that is not positive is stored as
    // SIGTERM.
    m_signal = signalNumber > 0 ? signalNumber : SIGTERM;
    m_errors(QStringLiteral("Выполнение прервано: задание останавливается"));
    m_run->stop();
}

void DecisionCommand::ended()
{
    const CopyDecisionTotals totals = m_run->totals();
    // The job's log goes to m_errors, which leaves m_output with the decisions, the totals and the
    // verdict.
    for (const QString& line : m_run->logLines())
        m_errors(line);
    m_output(m_purpose == CopyPurpose::Verify
                 ? QStringLiteral("Итог проверки копии задания «") + m_name + QStringLiteral("»:")
                 : QStringLiteral("Итог просмотра задания «") + m_name + QStringLiteral("»:"));
    // The loop relies on the kinds being numbered from 0 to kindCount - 1; a kind that did not
    // occur gets no line.
    for (int kind = 0; kind < CopyDecision::kindCount; ++kind) {
        const auto k = CopyDecision::Kind(kind);
        if (totals.count(k) == 0)
            continue;
        m_output(QStringLiteral("  ") + CopyDecision::kindText(k) + QStringLiteral(": ")
                 + QString::number(totals.count(k)) + QStringLiteral(", байт: ") + QString::number(totals.size(k)));
    }
    int code = CommandLine::exitSuccess;
    // A signal outranks errors and differences: SIGINT gives 130, SIGTERM 143 and another one 128
    // plus its number, so signal 1 gives 129.
    if (m_signal == SIGINT) {
        code = CommandLine::exitInterrupted;
    } else if (m_signal != 0) {
        code = m_signal == SIGTERM ? CommandLine::exitTerminated : 128 + m_signal;
    } else if (m_run->errorCount() > 0) {
        // Errors are looked at before differences, so a verification that met errors exits with 1
        // and prints neither verdict.
        code = CommandLine::exitFailure;
    } else if (m_purpose == CopyPurpose::Verify) {
        if (totals.differences() > 0) {
            m_output(QStringLiteral("Копия отличается от источника"));
            code = CommandLine::exitFailure;
        } else {
            m_output(QStringLiteral("Копия совпадает с источником"));
        }
    }
    emit finished(code);
}
