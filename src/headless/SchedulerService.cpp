/*
 * Runs the engine's schedule without a window, with one state deciding what may still happen:
 * Idle, Running, HandingOver or Stopping, then Done. start() makes the runner, turns the engine's
 * signals into journal lines and sets the timers going. On a running service stop() and handOver()
 * halt the scheduler timer but leave the end to finishWhenIdle(), which is tried at once, when a
 * job stops and on each tick of the interface timer.
 */
#include "headless/SchedulerService.h"

#include "app/SingleInstance.h"
#include "core/EngineCore.h"
#include "headless/HeadlessStartup.h"
#include "scheduler/TaskRunner.h"

SchedulerService::SchedulerService(const Clock& clock, SingleInstance* instance, QObject* parent)
    : QObject(parent)
    , m_core(std::make_unique<EngineCore>(clock))
    , m_instance(instance)
{
    connect(&m_interfaceTimer, &QTimer::timeout, this, &SchedulerService::interfaceTick);
}

SchedulerService::~SchedulerService() = default;

bool SchedulerService::open()
{
    return HeadlessStartup::open(*m_core, [this](const QString& line) { emit journalLine(line); });
}

void SchedulerService::start()
{
    // A second start would connect every signal again and double each journal line; after stop()
    // the state is no longer Idle, so the service cannot be started again either.
    if (m_state != State::Idle)
        return;
    EngineCore* core = m_core.get();
    // Must come before the state leaves Idle: stop() calls runner() on any started service without
    // asking hasRunner().
    core->createRunner();
    const auto journal = [this](const QString& line) { emit journalLine(line); };
    connect(core, &EngineCore::consoleLine, this, journal);
    // A script's write without a line feed still makes a line of its own in the journal.
    connect(core, &EngineCore::consoleText, this, journal);
    connect(core, &EngineCore::noteRequested, this, journal);
    connect(core, &EngineCore::warningRaised, this,
            [this](const QString& text) { emit journalLine(QStringLiteral("Внимание: ") + text); });
    connect(core, &EngineCore::runEnded, this, [this](qint64 taskId, RunState state) {
        emit journalLine(QStringLiteral("Задание «") + m_core->tasks().nameOf(taskId) + QStringLiteral("» (номер ")
                         + QString::number(taskId) + QStringLiteral("): ")
                         + (state == RunState::Other ? QStringLiteral("завершено") : RunStates::text(state)));
    });
    connect(core, &EngineCore::jobStopped, this, &SchedulerService::finishWhenIdle);
    if (m_instance)
        connect(m_instance, &SingleInstance::handoverRequested, this, &SchedulerService::handOver);

    m_state = State::Running;
    m_interfaceTimer.start(700);
    // A start counts as the last run of every task this computer runs and of the common schedule, as the window's does.
    for (const StartupMessage& m : core->stampStart())
        emit journalLine(m.text);
    core->startScheduler();
    emit journalLine(QStringLiteral("Планировщик Rendal работает как служба: ")
                     + (core->programSettings().concurrent_execution
                            ? QStringLiteral("задания запускаются по своим расписаниям")
                            : QStringLiteral("задания запускаются по общему расписанию")));
}

void SchedulerService::interfaceTick()
{
    m_core->checkConnection();
    if (m_core->hasRunner())
        m_core->runner().endRunNowIfIdle();
    finishWhenIdle();
}

void SchedulerService::stop()
{
    if (m_state == State::Stopping || m_state == State::Done)
        return;
    // Read before the state is overwritten: a service stopped while Idle has no runner to call, so
    // it goes straight to Done. A stop during HandingOver counts as started and stops the jobs
    // that were being waited for.
    const bool started = m_state != State::Idle;
    m_state = State::Stopping;
    if (!started) {
        finishWhenIdle();
        return;
    }
    emit journalLine(QStringLiteral("Служба Rendal останавливается: новые задания не запускаются, выполняемые "
                                    "останавливаются"));
    // The timer goes first, so that no scheduled pass starts while the jobs are being stopped.
    m_core->schedulerTimer()->stop();
    m_core->runner().stopAllAtClose();
    finishWhenIdle();
}

void SchedulerService::handOver()
{
    // Ignores a request before start(), a repeated one and one during a stop, which must not turn
    // back into waiting for the jobs.
    if (m_state != State::Running)
        return;
    m_state = State::HandingOver;
    emit journalLine(QStringLiteral("Окно программы попросило планировщик: новые задания не запускаются, служба "
                                    "завершится после выполняемых заданий"));
    m_core->schedulerTimer()->stop();
    finishWhenIdle();
}

void SchedulerService::finishWhenIdle()
{
    if (m_state != State::HandingOver && m_state != State::Stopping)
        return;
    // A waiting pass holds the end back just as a running job does.
    if (m_core->hasRunner() && (m_core->hasJobs() || m_core->runner().isPassWaiting()))
        return;
    const bool handedOver = m_state == State::HandingOver;
    // Done is set before the signals go out, so a call made from their slots returns at the first
    // check and finished() is emitted once.
    m_state = State::Done;
    m_interfaceTimer.stop();
    if (m_instance)
        m_instance->release();
    emit journalLine(handedOver ? QStringLiteral("Планировщик передан окну программы: служба Rendal завершена")
                                : QStringLiteral("Служба Rendal остановлена"));
    emit finished(0);
}
