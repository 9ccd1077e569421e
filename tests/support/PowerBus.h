#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>

#include <atomic>

// One Inhibit call as the stand-in logind received it.
struct InhibitCall
{
    QString what;
    QString who;
    QString why;
    QString mode;
};

// Answers Inhibit as logind does, with the write end of a pipe whose read end it keeps, so that a test sees the lock
// end when every copy of the write end is closed; or does not answer at all.
class StandInLogind : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    std::atomic_bool answers{true};

    QList<InhibitCall> calls() const;
    // The read end of each lock's pipe, in the order the locks were given.
    QList<int> farEnds() const;
    // Closes the read ends and forgets the calls, and answers again.
    void reset();

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode);

private:
    mutable QMutex m_mutex;
    QList<InhibitCall> m_calls;
    QList<int> m_farEnds;
};

// UPower's OnBattery through org.freedesktop.DBus.Properties, counting the reads; or reading and not answering.
class StandInUPower : public QDBusVirtualObject
{
public:
    std::atomic_bool onBattery{false};
    std::atomic_bool answers{true};
    std::atomic_int reads{0};

    void reset();
    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
};

// A private dbus-daemon on which the test offers logind and UPower under their own names, answered by the stand-ins
// on a thread of their own (the sleep lock is asked for while the main thread waits), and hands out connections of
// the program's side.
class PowerBus
{
public:
    static const QString login1Name;
    static const QString upowerName;

    PowerBus();
    ~PowerBus();
    PowerBus(const PowerBus&) = delete;
    PowerBus& operator=(const PowerBus&) = delete;

    // Starts the daemon and registers the stand-ins' objects; answers what failed, empty on success.
    QString start();
    QString address() const { return m_address; }

    StandInLogind& logind() { return *m_logind; }
    StandInUPower& upower() { return *m_upower; }
    // The connection the stand-ins answer on and the bus's signals are sent from.
    QDBusConnection services() const;
    // A connection of the program's side, new at each call and closed by reset().
    QDBusConnection client();
    // A connection to a bus that does not exist.
    QDBusConnection noBus();

    // Takes the service's name, or gives it up, on the services connection.
    bool offer(const QString& name);
    bool withdraw(const QString& name);
    bool sendFromServices(const QDBusMessage& message);

    // Between tests: the names given up, the clients closed, the stand-ins as new.
    void reset();

    // Whether every copy of the lock that went out with the pipe of this read end is closed.
    static bool released(int farEnd);
    static QDBusMessage prepareForSleep(bool start);
    static QDBusMessage propertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                          const QStringList& invalidated = {});

private:
    QString m_prefix;
    QProcess m_daemon;
    QString m_address;
    QThread m_serviceThread;
    StandInLogind* m_logind = nullptr;
    StandInUPower* m_upower = nullptr;
    QStringList m_clients;
    int m_clientCount = 0;
    bool m_connected = false;
    QTemporaryDir m_dir;
};
