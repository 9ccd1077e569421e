#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class Clock;
class EngineCore;
class SingleInstance;

// `rendal --service`: the scheduler without a window. It runs the schedule as the settings say (each task's own or
// the common one), whatever autostart_planner says, and sends what the window would show in its console to the
// journal. A termination stops it cleanly (nothing starts any more, the running jobs are stopped and awaited, their
// ends stored); a window that asks for the scheduler gets it once the running jobs have ended by themselves.
class SchedulerService : public QObject
{
    Q_OBJECT

public:
    // `instance` holds the single-start socket in the service role, through which a window asks for the scheduler;
    // null runs the service without one.
    explicit SchedulerService(const Clock& clock, SingleInstance* instance = nullptr, QObject* parent = nullptr);
    ~SchedulerService() override;

    EngineCore& core() { return *m_core; }

    // The start-up steps, their reports on the journal; false when the database did not open.
    bool open();
    // The runner, the connection watch, the start stamp and the scheduler timer.
    void start();
    // Nothing starts any more; the running jobs are stopped and awaited, and finished(0) follows once every run's end
    // is stored.
    void stop();
    // Nothing starts any more; the running jobs go on to their end, then the socket is let go and finished(0).
    void handOver();
    bool isHandingOver() const { return m_state == State::HandingOver; }

signals:
    // A line for the journal (standard error).
    void journalLine(const QString& line);
    void finished(int exitCode);

private:
    enum class State
    {
        Idle,
        Running,
        HandingOver,
        Stopping,
        Done
    };

    void interfaceTick();
    void finishWhenIdle();

    std::unique_ptr<EngineCore> m_core;
    SingleInstance* m_instance;
    QTimer m_interfaceTimer;
    State m_state = State::Idle;
};
