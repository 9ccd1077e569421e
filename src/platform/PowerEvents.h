#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The computer's power as the scheduler sees it, from logind and UPower on the system bus: when it is about to sleep
// and when it has woken, whether it runs on battery, and logind's lock that holds sleep off while jobs run. Without
// either service, or without a bus at all, it tells nothing, answers false and never keeps the caller waiting long.
class PowerEvents : public QObject
{
    Q_OBJECT

public:
    // The program hands in QDBusConnection::systemBus(); a test hands in a bus of its own.
    explicit PowerEvents(const QDBusConnection& bus, QObject* parent = nullptr);
    // Gives the sleep lock back.
    ~PowerEvents() override;

    // False until UPower has answered, and whenever UPower is not on the bus.
    bool onBattery() const { return m_onBattery; }

    // Takes logind's delay lock on sleep in the name of "Rendal", with `why` as the reason that logind shows. While
    // held, a further call keeps the first lock and its reason (logind cannot change a reason). Waits for logind at
    // most holdTimeoutMs. False when no lock was given; lastError() then says why.
    bool holdSleep(const QString& why);
    // Gives the lock back; nothing when none is held.
    void releaseSleep();
    bool holdsSleep() const { return m_lock >= 0; }

    // The runner's count of running jobs after a job started or ended: the lock is taken when the first job starts,
    // in the name of `firstTaskName`, and given back when the last one ends. A failed take is not tried again until
    // the jobs have all ended, so that a bus that does not answer costs one wait per run.
    void jobsChanged(int runningJobs, const QString& firstTaskName);

    // Why the last holdSleep took no lock, one line for the console; empty once a lock has been taken.
    QString lastError() const { return m_lastError; }

    // The reason logind shows while the task's job runs.
    static QString holdReason(const QString& taskName);

    static constexpr int holdTimeoutMs = 300;

signals:
    void aboutToSleep();
    void wokeUp();
    void batteryChanged(bool onBattery);

private slots:
    void onPrepareForSleep(bool start);
    void onUPowerPropertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                   const QStringList& invalidated);

private:
    void readOnBattery();
    void setOnBattery(bool onBattery);

    QDBusConnection m_bus;
    bool m_onBattery = false;
    // Counts what changed the battery state, so that the answer of a read that a later change overtook is dropped.
    quint64 m_batteryGeneration = 0;
    // The descriptor logind gave: sleep is held while it is open.
    int m_lock = -1;
    int m_runningJobs = 0;
    QString m_lastError;
};
