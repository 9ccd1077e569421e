#pragma once

#include "db/DatabaseLink.h"

#include <QPair>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>

#include <memory>

class QPalette;
class QProcess;
class QStandardItemModel;

namespace TestSupport {

// Selects one private embedded Firebird root for the whole test process; the client library reads it
// once, so every database of the process shares it. Call before the first connection.
void prepareEmbeddedEngine();

// Creates a new task database file with the schema and answers the error text, empty on success.
QString createDatabase(const QString& path);

// Opens `path` as the default connection (embedded) and answers whether it opened.
bool openDefault(const QString& path);
void closeDefault();

// Executes one statement on the default connection; answers the error text, empty on success.
QString exec(const QString& statement);

// Inserts a copy task (sources "/src", destination "/dst") or a script task through the program's
// procedures on the default connection, with its schedule switched on or off; answers its TaskId or -1.
qint64 addCopyTask(const QString& name, int enableScheduler = 1);
qint64 addScriptTask(const QString& name, int enableScheduler = 1);

// EXECUTE PROCEDURE with the values bound by position; a failure is printed as a warning.
bool executeProcedure(const QString& procedure, const QVariantList& values);
// The STATUS column of a task, "<no row>" without one.
QString storedStatus(qint64 taskId);
// The log GETTASKSTATUS answers, "<no row>" without a row, "<failed>" when it fails.
QString storedLog(qint64 taskId);
// Replaces a filter-list model's rows by (text, mark) pairs, two columns, in the edit role.
void fillModel(QStandardItemModel* model, const QList<QPair<QString, int>>& entries);

// Starts a dbus-daemon of the test's own in `daemon` and answers what failed, empty on success; its address goes to
// `address`. Nothing the test sends there reaches the user's desktop or the system.
QString startPrivateBus(QProcess& daemon, QString* address);

// The SYSDBA password of the local Firebird server, empty when it cannot be read.
QString serverPassword();
// scripts/firebird-server.sh with `verb` (start, stop, status), run with the system's own Firebird root.
bool firebirdServer(const QString& verb);
// Why the local server cannot be used here (no SYSDBA password, no server answering), empty when it can; the
// SYSDBA password goes to `password`.
QString serverMissing(QString* password);
// serverMissing, and root besides: why the tests that stop and start the local server cannot run here.
QString serverUnavailable(QString* password);
// Makes the task database `path` on the server at `host` by the project's documented command; answers its error
// output, empty on success.
QString createServerDatabase(const QString& host, const QString& path);
// Whether a test that needs the server fails without one (RENDAL_REQUIRE_SERVER=1) rather than being skipped.
bool serverRequired();
// A server test's own task database on the server at `host`: a file named `stem`-<process id>.fdb in the server's
// data folder (the server writes it as its own user), made anew by createServerDatabase. `path` gets its name
// before it is made, so that a cleanup removes what a failed creation left; answers the error, empty on success.
QString makeServerTestDatabase(const QString& host, const QString& stem, QString* path);

// A dark palette as dark desktop themes give it, highlighted text black on a blue highlight, disabled text barely
// visible: the tests of readable colours check the window under it as well as under the style's own.
QPalette darkPalette();

// A program data folder in a temporary home: XDG_DATA_HOME points into it, so that the program finds
// ".../Rendal" there and never touches the real one.
class DataHome
{
public:
    DataHome();
    QString home() const { return m_dir.path(); }
    QString dataFolder() const { return m_dir.path() + QStringLiteral("/Rendal"); }
    bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};

// A chain of folders below `root`, each named `name` and holding a file "f.txt" of one byte, made by descriptor until
// the path of a folder no longer fits in PATH_MAX and then `extraLevels` more; answers the first path that does not
// fit, empty on failure. Such a tree can only be removed by descriptor (rm -rf).
QString makeChainBeyondPathMax(const QString& root, const QByteArray& name, int extraLevels);
// How many levels of such a chain below `root` hold their file, read by descriptor.
int chainLevelsWithFile(const QString& root, const QByteArray& name);

// Writes a whole file (truncating it); false when it cannot be written.
bool writeFile(const QString& path, const QByteArray& content);
// A whole file, or "<unreadable>" when it cannot be opened.
QByteArray readFile(const QString& path);
// `size` bytes from a generator seeded with `seed`: the same bytes on every run.
QByteArray randomBytes(quint32 seed, int size);

// Copies the built installation copy into a data folder, as a first start would.
bool installAppData(const QString& dataFolder);
QString appDataFolder();

} // namespace TestSupport
