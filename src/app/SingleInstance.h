#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QLocalServer;
class QLocalSocket;

// One scheduler per user: the first start listens on a local socket in the user's runtime folder; a later
// start finds it there, asks it to bring its window to the front and ends, so that the same database and the same
// schedule are never run twice. A socket left by a killed program answers nobody and is replaced. The program that
// listens runs either as the window or as the service (rendal --service); a window started beside a service may
// ask it to hand the scheduler over, while a service started beside a window leaves the window alone.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Role
    {
        Window,
        Service
    };

    explicit SingleInstance(QObject* parent = nullptr);
    explicit SingleInstance(Role role, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The user's runtime folder, or, without one, a folder of the user's own (mode 0700) under the temporary
    // folder. Empty, with the reason in *error, when that name is taken by a folder that is not the user's alone.
    static QString runtimeFolder(QString* error = nullptr);
    // The socket of this user's program: rendal.sock in runtimeFolder().
    static QString socketPath(QString* error = nullptr);

    Role role() const { return m_role; }

    // True when this process is now the user's only program; false when another one runs (a window start has asked
    // it to come to the front; *answered tells whether it confirmed) or the socket could not be opened (*error).
    bool claim(bool* answered, QString* error);
    // After a claim that found another program: what that one runs as.
    Role runningRole() const { return m_runningRole; }

    // Asks the service that answered claim() to hand its scheduler over; true once it agreed. The connection stays
    // open until the service has let the socket go.
    bool requestHandover(QString* error);
    // Runs the event loop until the service that agreed has let the socket go: true then; false when it did not
    // within `timeoutMs` or the application is quitting.
    bool waitForRelease(int timeoutMs);

    // Stops listening: the socket is gone, and those waiting for a handover are told by the end of their
    // connection. A later claim() may take it again.
    void release();

signals:
    // A later start asked for the window.
    void raiseRequested();
    // A window start asked the service for the scheduler.
    void handoverRequested();

private:
    void serveConnection();
    void answer(QLocalSocket* socket);

    Role m_role = Role::Window;
    Role m_runningRole = Role::Window;
    QLocalServer* m_server = nullptr;
    // The service's side of the windows waiting for the handover; the window's side of its own request.
    QList<QPointer<QLocalSocket>> m_waiting;
    QLocalSocket* m_handover = nullptr;
};
