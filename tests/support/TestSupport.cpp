/*
 * Shared groundwork for the tests: Firebird databases and task rows, a private D-Bus, a Firebird
 * server, and files and folders. createDatabase and openDefault prepare the embedded engine
 * themselves; the task and query helpers then work on the default connection, so openDefault has
 * to succeed before them and closeDefault comes last. The server helpers run the project's shell
 * scripts instead. Many of the helpers that return a QString give an empty one for success and the
 * reason otherwise, so a test can show it or skip with it.
 */
#include "TestSupport.h"

#include "app/InstallationCopy.h"
#include "db/DatabaseCreator.h"
#include "db/EmbeddedFirebird.h"
#include "db/Sql.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QPalette>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TestSupport {

// Takes effect once per process; later calls return at `done`. Both temporary folders are static,
// so they stay until the process ends and outlast every connection a test opens.
void prepareEmbeddedEngine()
{
    static QTemporaryDir root;
    static bool done = false;
    if (done)
        return;
    EmbeddedFirebird::prepare(root.path());
    // The task locks and the single-start socket of the program under test live in a runtime folder of the test's
    // own, never in the user's, unless the test chose one itself.
    static QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid()) {
        // A runtime folder must be open to its owner only; Qt warns about one with wider
        // permissions.
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    done = true;
}

QString createDatabase(const QString& path)
{
    prepareEmbeddedEngine();
    QString error;
    // A failure without a text still has to give a non-empty answer, since an empty one means
    // success.
    if (!DatabaseCreator::create(QString(), path, QStringLiteral("SYSDBA"), QString(), &error))
        return error.isEmpty() ? QStringLiteral("creation failed") : error;
    return QString();
}

bool openDefault(const QString& path)
{
    prepareEmbeddedEngine();
    // Without a connection name this becomes the default connection, the one that a QSqlQuery
    // built without arguments uses in the helpers below.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"));
    DatabaseLink::applySettings(db, {QString(), path, QStringLiteral("SYSDBA"), QString()});
    return db.open();
}

void closeDefault()
{
    {
        // The inner block ends the life of `db` before removeDatabase, which warns that the
        // connection is still in use while a handle exists. The `false` keeps database() from
        // opening a closed connection just to close it.
        QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
}

QString exec(const QString& statement)
{
    QSqlQuery query;
    if (!query.exec(statement))
        return query.lastError().text();
    return QString();
}

namespace {

bool setSchedule(qint64 id, int enableScheduler)
{
    // The list must have as many values as the procedure call has placeholders: 3 here, 20 zeros,
    // then the date and the time, 25 in all.
    QVariantList s{id, enableScheduler, 0};
    for (int i = 0; i < 20; ++i)
        s << 0;
    s << QStringLiteral("01.01.2026") << QStringLiteral("10:00");
    QSqlQuery q;
    return Sql::run(q, Sql::executeProcedure(QStringLiteral("SETUP_SCHEDULER"), 25), s);
}

// Reads the id from the one row an insert procedure returns; -1 when the statement failed or gave
// no row. The query is cleared so that its result is released before the schedule is written.
qint64 insertedId(QSqlQuery& q, bool ok)
{
    if (!ok || !q.first())
        return -1;
    const qint64 id = Sql::int64(q, 0);
    q.clear();
    return id;
}

} // namespace

qint64 addCopyTask(const QString& name, int enableScheduler)
{
    QVariantList v{name, QStringLiteral("/src"), QStringLiteral("/dst")};
    // Fills positions 3 to 25, which makes 26 values with the three above. The listed positions
    // get an empty text, the others 0; positions 24 and 25 are then overwritten, so a change in
    // the procedure's parameters means renumbering all of these.
    for (int i = 3; i < 26; ++i) {
        const bool text = i == 4 || i == 9 || i == 13 || (i >= 16 && i <= 18) || (i >= 20 && i <= 22);
        v << (text ? QVariant(QString()) : QVariant(0));
    }
    v[24] = false;
    v[25] = 1;
    QSqlQuery q;
    const qint64 id = insertedId(q, Sql::run(q, Sql::selectProcedure(QStringLiteral("INSERT_NEW_RECORD"), 26), v));
    // The schedule is written only for a valid id, and a task whose schedule failed is reported as
    // -1 as well.
    return id > 0 && setSchedule(id, enableScheduler) ? id : -1;
}

qint64 addScriptTask(const QString& name, int enableScheduler)
{
    QSqlQuery q;
    const qint64 id = insertedId(q,
                                 Sql::run(q, Sql::selectProcedure(QStringLiteral("INSERT_NEW_SCRIPT"), 3),
                                          {name, QStringLiteral("quit();"), 2}));
    return id > 0 && setSchedule(id, enableScheduler) ? id : -1;
}

bool executeProcedure(const QString& procedure, const QVariantList& values)
{
    QSqlQuery q;
    // The number of placeholders comes from `values`, so the list must match the procedure's
    // parameters exactly.
    const bool ok = Sql::run(q, Sql::executeProcedure(procedure, values.size()), values);
    if (!ok)
        qWarning() << procedure << q.lastError().text();
    return ok;
}

QString storedStatus(qint64 taskId)
{
    QSqlQuery q;
    // Two different markers tell a query that failed from a task that does not exist, and neither
    // is likely to be taken for a real status.
    if (!Sql::run(q, QStringLiteral("SELECT STATUS FROM TASKS WHERE ID = ?"), {taskId}))
        return QStringLiteral("<failed>");
    return q.first() ? Sql::rawText(q, 0) : QStringLiteral("<no row>");
}

QString storedLog(qint64 taskId)
{
    QSqlQuery q;
    if (!Sql::run(q, Sql::selectProcedure(QStringLiteral("GETTASKSTATUS"), 1), {taskId}))
        return QStringLiteral("<failed>");
    return q.first() ? Sql::rawText(q, 0) : QStringLiteral("<no row>");
}

void fillModel(QStandardItemModel* model, const QList<QPair<QString, int>>& entries)
{
    model->clear();
    // clear() drops the columns too. They must be back before the rows are filled, or index(row,
    // 0) is invalid and setData stores nothing.
    model->setColumnCount(2);
    for (const auto& e : entries) {
        const int row = model->rowCount();
        model->insertRow(row);
        model->setData(model->index(row, 0), e.first, Qt::EditRole);
        model->setData(model->index(row, 1), e.second, Qt::EditRole);
    }
}

// With --nofork the daemon stays the child held by `daemon`, so the bus lasts only as long as that
// object; the caller has to keep it while the bus is in use.
QString startPrivateBus(QProcess& daemon, QString* address)
{
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!daemon.waitForStarted())
        return QStringLiteral("dbus-daemon is not installed");
    const QDeadlineTimer deadline(10000);
    // waitForReadyRead may return with part of a line, hence the loop under one limit of 10
    // seconds for all reads. The wait is at least 1 ms, even when the time runs out between the
    // two checks.
    while (!daemon.canReadLine() && !deadline.hasExpired())
        daemon.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    *address = QString::fromUtf8(daemon.readLine()).trimmed();
    return address->isEmpty() ? QStringLiteral("dbus-daemon printed no address") : QString();
}

QString serverPassword()
{
    QFile file(QStringLiteral("/etc/firebird/3.0/SYSDBA.password"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString text = QString::fromUtf8(file.readAll());
    // The quotes are optional: ISC_PASSWORD="word" and ISC_PASSWORD=word both give word.
    const auto match = QRegularExpression(QStringLiteral("ISC_PASSWORD=\"?([^\"\\n]*)\"?")).match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

bool firebirdServer(const QString& verb)
{
    QProcess p;
    // The program points the client at its private Firebird root; the server keeps the system's own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("FIREBIRD"));
    env.remove(QStringLiteral("FIREBIRD_LOCK"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("bash"), {QStringLiteral(RENDAL_SOURCE_DIR "/scripts/firebird-server.sh"), verb});
    // The exit code means something only after a normal exit, so a crash is ruled out first;
    // running past 60 seconds counts as failure too.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString serverMissing(QString* password)
{
    *password = serverPassword();
    if (password->isEmpty())
        return QStringLiteral("no SYSDBA password in /etc/firebird/3.0/SYSDBA.password");
    if (!firebirdServer(QStringLiteral("status")))
        return QStringLiteral("no Firebird server on 127.0.0.1:3050 (scripts/firebird-server.sh start)");
    return QString();
}

QString serverUnavailable(QString* password)
{
    // The password is filled in even without root, so a caller can still use a server that is
    // already running.
    if (::geteuid() != 0) {
        *password = serverPassword();
        return QStringLiteral("stopping and starting the server needs root");
    }
    return serverMissing(password);
}

QString createServerDatabase(const QString& host, const QString& path)
{
    QProcess create;
    create.start(QStringLiteral("bash"),
                 {QStringLiteral(RENDAL_SOURCE_DIR "/scripts/create-server-db.sh"), host, path});
    if (!create.waitForFinished(120000))
        return QStringLiteral("scripts/create-server-db.sh did not end");
    // The added text keeps the answer non-empty when the script failed without writing an error.
    if (create.exitStatus() != QProcess::NormalExit || create.exitCode() != 0)
        return QString::fromUtf8(create.readAllStandardError()) + QStringLiteral(" (failed)");
    return QString();
}

bool serverRequired()
{
    // An unset variable or one that is not a number reads as 0, so a value like "yes" does not
    // make the server required.
    return qEnvironmentVariableIntValue("RENDAL_REQUIRE_SERVER") == 1;
}

QString makeServerTestDatabase(const QString& host, const QString& stem, QString* path)
{
    *path = QStringLiteral("/var/lib/firebird/3.0/data/%1-%2.fdb").arg(stem).arg(QCoreApplication::applicationPid());
    QFile::remove(*path);
    return createServerDatabase(host, *path);
}

DataHome::DataHome()
{
    // Changes the environment of the whole process, and of children that inherit it, so the object
    // must exist before the code under test looks up its data folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path()));
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(content) == content.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from an empty one.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

QByteArray randomBytes(quint32 seed, int size)
{
    // The same seed and size give the same bytes again, so a test can rebuild the expected content
    // instead of keeping it.
    QRandomGenerator random(seed);
    QByteArray bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random.bounded(256));
    return bytes;
}

QString appDataFolder()
{
    return QStringLiteral(RENDAL_BUILD_DIR "/app_data");
}

bool installAppData(const QString& dataFolder)
{
    bool ok = true;
    // Success is judged by the callback alone: a single call of it makes the result false.
    InstallationCopy::restore(appDataFolder(), dataFolder, [&ok](const QString&) { ok = false; });
    return ok;
}

// Builds nested folders, each with a one-byte f.txt, until the path no longer fits, then
// `extraLevels` more, and returns the first path that is too long. With a root of 20 bytes and a
// name of 200, each level adds 201: level 20 reaches 4040 bytes and level 21 reaches 4241, beyond
// a PATH_MAX of 4096. With two extra levels, 23 folders are made.
QString makeChainBeyondPathMax(const QString& root, const QByteArray& name, int extraLevels)
{
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QString folder = root;
    QString firstTooLong;
    int beyond = 0;
    while (fd >= 0 && (firstTooLong.isEmpty() || beyond < extraLevels)) {
        // Working relative to the parent's descriptor is what allows going deeper, since the
        // system refuses a full path of this length. A folder that already exists also stops the
        // chain, so `root` must not hold one called `name`.
        if (::mkdirat(fd, name.constData(), 0755) != 0)
            break;
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        folder += QLatin1Char('/') + QString::fromLocal8Bit(name);
        // Measured in encoded bytes, not characters. PATH_MAX includes the closing zero byte, so a
        // path of exactly that size is already too long.
        if (!firstTooLong.isEmpty())
            ++beyond;
        else if (QFile::encodeName(folder).size() >= PATH_MAX)
            firstTooLong = folder;
        const int file = fd >= 0 ? ::openat(fd, "f.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644) : -1;
        if (file < 0 || ::write(file, "f", 1) != 1) {
            // Clearing the path marks the chain as incomplete for the check below, even if enough
            // levels had been made.
            firstTooLong.clear();
            break;
        }
        ::close(file);
    }
    const bool complete = fd >= 0 && !firstTooLong.isEmpty() && beyond >= extraLevels;
    if (fd >= 0)
        ::close(fd);
    return complete ? firstTooLong : QString();
}

// The counterpart of makeChainBeyondPathMax: goes down the same way and counts the levels whose
// f.txt is one byte long. A level without such a file is left out but does not end the walk, so a
// full copy of the 23-level example gives 23.
int chainLevelsWithFile(const QString& root, const QByteArray& name)
{
    int levels = 0;
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd >= 0) {
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st;
        if (next >= 0 && ::fstatat(next, "f.txt", &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_size == 1)
            ++levels;
        ::close(fd);
        fd = next;
    }
    return levels;
}

QPalette darkPalette()
{
    QPalette p;
    const QColor window(53, 53, 53);
    const QColor base(35, 35, 35);
    const QColor light(230, 230, 230);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, light);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, window);
        p.setColor(group, QPalette::Text, light);
        p.setColor(group, QPalette::Button, window);
        p.setColor(group, QPalette::ButtonText, light);
        p.setColor(group, QPalette::Highlight, QColor(42, 130, 218));
        p.setColor(group, QPalette::HighlightedText, Qt::black);
        p.setColor(group, QPalette::ToolTipBase, window);
        p.setColor(group, QPalette::ToolTipText, light);
    }
    // setColor changes only the named group, so Disabled needs its own colours: the same dark
    // backgrounds, but text at 110 or 90 instead of 230, which keeps disabled entries
    // distinguishable.
    p.setColor(QPalette::Disabled, QPalette::Window, window);
    p.setColor(QPalette::Disabled, QPalette::Base, base);
    p.setColor(QPalette::Disabled, QPalette::Button, window);
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(110, 110, 110));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(90, 90, 90));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(110, 110, 110));
    return p;
}

} // namespace TestSupport
