#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One running program per user: the first start listens on a local socket in the user's runtime folder; a later
// start finds it there, asks it to bring its window to the front and ends, so that the same database and the same
// schedule are never run twice. A socket left by a killed program answers nobody and is replaced.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket of this user's program: rendal.sock in the runtime folder, or, without one, in a folder of the
    // user's own (mode 0700) under the temporary folder. Empty, with the reason in *error, when that name is taken
    // by a folder that is not the user's alone.
    static QString socketPath(QString* error = nullptr);

    // True when this process is now the user's only program; false when another one runs (it has been asked to
    // come to the front; *answered tells whether it confirmed) or the socket could not be opened (*error).
    bool claim(bool* answered, QString* error);

signals:
    // A later start asked for the window.
    void raiseRequested();

private:
    void serveConnection();

    QLocalServer* m_server = nullptr;
};
