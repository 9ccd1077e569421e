/*
 * Runs the program as a separate process in a temporary home and observes it through its socket,
 * its output and its database. The constructor lays out the home; a test may then edit the setup
 * or add records before start, which closes this process's records before launching. Readiness is
 * learned by asking over the socket until the program replies. liveValue queries the database
 * through a separate isql process, while storedStatus and storedLog open it in this one.
 */
#include "ProgramRun.h"

#include "TestSupport.h"

#include "db/CopyTaskParams.h"
#include "db/ScheduleParams.h"
#include "db/ScheduleRecords.h"
#include "db/TaskRecords.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <cstring>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

ProgramRun::ProgramRun()
{
    if (!m_home.isValid())
        return;
    installData();
    // Made now, so that runAs hands it over with the rest of the home.
    runtimeFolderFor(home());
}

ProgramRun::~ProgramRun()
{
    // Killed at once, without the SIGTERM that stop tries first.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
    if (m_recordsOpen)
        closeRecords();
}

QString ProgramRun::dataFolder() const
{
    return m_home.path() + QStringLiteral("/Rendal");
}

QString ProgramRun::databasePath() const
{
    return dataFolder() + QStringLiteral("/RUZU.FDB");
}

QString ProgramRun::setupPath() const
{
    return dataFolder() + QStringLiteral("/setup.ini");
}

bool ProgramRun::installData()
{
    return TestSupport::installAppData(dataFolder());
}

bool ProgramRun::editSetup(const QByteArray& from, const QByteArray& to)
{
    QByteArray ini = TestSupport::readFile(setupPath());
    // A text that is not there is a failure, so a test does not go on with an unchanged setup.
    // Otherwise every occurrence is replaced.
    if (!ini.contains(from))
        return false;
    ini.replace(from, to);
    return TestSupport::writeFile(setupPath(), ini);
}

bool ProgramRun::openRecords()
{
    if (m_recordsOpen)
        return true;
    TestSupport::prepareEmbeddedEngine();
    // An existing database is kept and opened as it is. createDatabase answers an error text,
    // empty on success.
    if (!QFileInfo::exists(databasePath()) && !TestSupport::createDatabase(databasePath()).isEmpty())
        return false;
    m_recordsOpen = TestSupport::openDefault(databasePath());
    return m_recordsOpen;
}

void ProgramRun::closeRecords()
{
    TestSupport::closeDefault();
    m_recordsOpen = false;
}

qint64 ProgramRun::addScheduledCopyTask(CopyTaskParams task, int minutes)
{
    // Empty models for the lists the caller left null. They live until this method returns, and
    // `task` is a copy, so the caller's struct never points at them.
    QStandardItemModel ext, files, dirs;
    if (!task.ext)
        task.ext = &ext;
    if (!task.files)
        task.files = &files;
    if (!task.dirs)
        task.dirs = &dirs;
    QString error;
    const qint64 id = TaskRecords().insertCopyTask(task, &error);
    if (id <= 0)
        return -1;
    ScheduleParams schedule;
    schedule.index = id;
    schedule.enable_scheduler = 1;
    schedule.repeat_type = 4;
    schedule.repeat_min = minutes;
    if (!ScheduleRecords().write(schedule, &error))
        return -1;
    // Long ago, so that the interval has passed whatever the start-up stamps.
    if (!TestSupport::executeProcedure(QStringLiteral("SET_LAST_RUN_TIME"),
                                       {id, QStringLiteral("01:01:2000:00:00:00")}))
        return -1;
    return id;
}

QProcessEnvironment ProgramRun::environmentFor(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home);
    // Getting the path also creates the folder if it is missing.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolderFor(home));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Values set in this process must not reach the program through the inherited environment.
    env.remove(QStringLiteral("FIREBIRD"));
    env.remove(QStringLiteral("FIREBIRD_LOCK"));
    return env;
}

QString ProgramRun::runtimeFolderFor(const QString& home)
{
    const QString folder = home + QStringLiteral("/runtime");
    // Qt takes a runtime folder only when its owner alone may enter it.
    const QByteArray name = QFile::encodeName(folder);
    // The umask can take bits from mkdir's mode, so chmod sets them exactly. A folder that already
    // exists is left alone, also when runAs has given it to another user.
    if (::mkdir(name.constData(), 0700) == 0)
        ::chmod(name.constData(), 0700);
    return folder;
}

QString ProgramRun::socketPathFor(const QString& home)
{
    return runtimeFolderFor(home) + QStringLiteral("/rendal.sock");
}

// Sends one request and answers the reply without its newline. An empty answer covers every
// failure: a path too long, nobody listening, silence, or a connection closed without a word.
QByteArray ProgramRun::askForWindow(const QString& home)
{
    const QByteArray path = QFile::encodeName(socketPathFor(home));
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The path must be shorter than sun_path: the zeroed structure then supplies the terminating
    // null.
    if (path.size() >= int(sizeof(address.sun_path)))
        return QByteArray();
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return QByteArray();
    QByteArray reply;
    const char request[] = "raise\n";
    // The array holds 7 bytes with its null, of which 6 are sent. MSG_NOSIGNAL turns a closed peer
    // into an error; otherwise SIGPIPE would end the test process.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0
        && ::send(fd, request, sizeof(request) - 1, MSG_NOSIGNAL) == ssize_t(sizeof(request) - 1)) {
        // The program answers from its event loop: a start-up still at work answers once it gets there, a program
        // that ends closes the connection.
        pollfd readable = {fd, POLLIN, 0};
        char chunk[64];
        // The reply may come in pieces, so reading goes on to the newline. The timeout holds for
        // each wait, not for the whole reply.
        while (!reply.endsWith('\n') && ::poll(&readable, 1, startTimeoutMs) > 0) {
            const ssize_t got = ::read(fd, chunk, sizeof(chunk));
            if (got <= 0)
                break;
            reply.append(chunk, int(got));
        }
    }
    ::close(fd);
    return reply.trimmed();
}

namespace {

// Asks until `done` accepts the program's reply; false when the program ended or the guard ran out first.
template <typename Done> bool waitForAnswer(QProcess& program, const QString& home, int timeoutMs, Done done)
{
    const QString socket = ProgramRun::socketPathFor(home);
    QElapsedTimer waited;
    waited.start();
    // The time is checked between questions only, so one slow answer can take the wait beyond
    // timeoutMs.
    while (program.state() != QProcess::NotRunning && waited.elapsed() < timeoutMs) {
        // Until the program listens, or while a box of its start-up answers for it, the socket is looked at again.
        if (QFileInfo::exists(socket) && done(ProgramRun::askForWindow(home)))
            return true;
        // Runs the event loop as well, through which QProcess notices that the program has ended.
        QTest::qWait(20);
    }
    return false;
}

} // namespace

// Only the reply "raised" counts; any other reply means asking again.
bool ProgramRun::waitUntilReady(QProcess& program, const QString& home, int timeoutMs)
{
    return waitForAnswer(program, home, timeoutMs, [](const QByteArray& reply) { return reply == "raised"; });
}

// Content with any reply, and with a program that has ended. False is left for one that still runs
// and stays silent until the timeout.
bool ProgramRun::waitUntilAnsweredOrEnded(int timeoutMs)
{
    return waitForAnswer(m_process, home(), timeoutMs, [](const QByteArray& reply) { return !reply.isEmpty(); })
        || m_process.state() == QProcess::NotRunning;
}

// Both arguments go into the statement as they are, so `expression` must be something SQL can join
// to text. NULL comes back as an empty string, distinct from "<no row>" and "<failed>".
QString ProgramRun::liveValue(const QByteArray& expression, const QByteArray& rest) const
{
    const QString engine = dataFolder() + QStringLiteral("/firebird");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD"), engine);
    env.insert(QStringLiteral("FIREBIRD_LOCK"), engine + QStringLiteral("/lock"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    QProcess isql;
    isql.setProcessEnvironment(env);
    isql.start(QStandardPaths::findExecutable(QStringLiteral("isql-fb")),
               {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-user"),
                QStringLiteral("SYSDBA"), databasePath()});
    // The marks tell the value from the blanks that isql pads its column with.
    isql.write("SET HEADING OFF;\nSELECT '<value>' || COALESCE(" + expression + ", '') || '</value>' " + rest + ";\n");
    // The end of its input makes isql finish, which the wait below relies on.
    isql.closeWriteChannel();
    if (!isql.waitForFinished(startTimeoutMs) || isql.exitCode() != 0)
        return QStringLiteral("<failed>");
    const QString out = QString::fromUtf8(isql.readAllStandardOutput());
    const int start = out.indexOf(QLatin1String("<value>"));
    const int end = out.indexOf(QLatin1String("</value>"), start);
    if (start < 0 || end < 0)
        return QStringLiteral("<no row>");
    // The opening mark is 7 characters long: in "<value>OK</value>" start is 0 and end is 9, so
    // mid(7, 2) gives "OK".
    return out.mid(start + 7, end - start - 7);
}

QString ProgramRun::liveStatus(qint64 taskId) const
{
    return liveValue("STATUS", "FROM TASKS WHERE ID = " + QByteArray::number(taskId));
}

bool ProgramRun::runAs(const QString& user)
{
    // Remembered for start. An empty name returns to the test's own account and leaves the
    // ownership of the files as it is.
    m_user = user;
    if (user.isEmpty())
        return true;
    // Changes only what is in the home now; files added later keep the owner who made them, so
    // this belongs after the preparations.
    return QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), user, home()}) == 0;
}

bool ProgramRun::start(bool waitForDatabase, const QStringList& arguments)
{
    // This process lets go of the database before the program opens it.
    if (m_recordsOpen)
        closeRecords();
    // Both buffers are emptied so that the output read later belongs to this run alone.
    m_stderr.clear();
    m_stdout.clear();
    m_process.setProcessEnvironment(environment());
    m_process.setWorkingDirectory(QStringLiteral(RENDAL_BUILD_DIR));
    if (m_user.isEmpty()) {
        m_process.start(QStringLiteral(RENDAL_PROGRAM), arguments);
    } else {
        // setpriv replaces itself with the program, so the process id stays the program's.
        const passwd* account = ::getpwnam(QFile::encodeName(m_user).constData());
        // The account's primary group; when the account is not found, a group named like the user
        // is tried.
        const QString group = account ? QString::number(account->pw_gid) : m_user;
        m_process.start(QStringLiteral("setpriv"),
                        QStringList{QStringLiteral("--reuid=") + m_user, QStringLiteral("--regid=") + group,
                                    QStringLiteral("--init-groups"), QStringLiteral(RENDAL_PROGRAM)}
                            + arguments);
    }
    // Tells only that the process was launched, which with a user set means setpriv.
    if (!m_process.waitForStarted())
        return false;
    if (!waitForDatabase)
        return true;
    // The window is built after the database was opened; its answer comes from the main loop.
    return waitUntilReady() && QFileInfo::exists(databasePath());
}

// True when the program ended within the time or was not running at all, however it ended; false
// when it had to be killed.
bool ProgramRun::stop(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
    if (m_process.waitForFinished(timeoutMs)) {
        // Kept, so that errorOutput still has the last lines after the process is gone.
        m_stderr += m_process.readAllStandardError();
        return true;
    }
    m_process.kill();
    m_process.waitForFinished();
    m_stderr += m_process.readAllStandardError();
    return false;
}

QString ProgramRun::errorOutput()
{
    // Reading empties the process's buffer, so the bytes are gathered here. Decoding the whole
    // each time keeps a UTF-8 character intact when it arrived in two parts.
    m_stderr += m_process.readAllStandardError();
    return QString::fromUtf8(m_stderr);
}

QString ProgramRun::output()
{
    m_stdout += m_process.readAllStandardOutput();
    return QString::fromUtf8(m_stdout);
}

bool ProgramRun::waitForErrorOutput(const QString& text, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!errorOutput().contains(text)) {
        // Looks once more, since the text may have arrived between the check above and the
        // program's end.
        if (m_process.state() == QProcess::NotRunning || waited.elapsed() >= timeoutMs)
            return errorOutput().contains(text);
        // Short waits take turns with the event loop, so that timers and sockets of this process
        // keep working.
        m_process.waitForReadyRead(20);
        QCoreApplication::processEvents();
    }
    return true;
}

// Gives a process owned by the caller the environment and working folder that start uses, and
// closes the records as start does.
void ProgramRun::prepare(QProcess& process)
{
    if (m_recordsOpen)
        closeRecords();
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(QStringLiteral(RENDAL_BUILD_DIR));
}

ProgramRun::Result ProgramRun::runCommand(const QStringList& arguments, int timeoutMs)
{
    QProcess command;
    prepare(command);
    command.start(QStringLiteral(RENDAL_PROGRAM), arguments);
    Result result;
    if (!command.waitForStarted())
        return result;
    // Waited for with the event loop running, so that a program of this process (a socket it listens on) answers.
    QElapsedTimer waited;
    waited.start();
    while (command.state() != QProcess::NotRunning && waited.elapsed() < timeoutMs) {
        command.waitForFinished(20);
        QCoreApplication::processEvents();
    }
    // Still running here means the time ran out.
    if (command.state() != QProcess::NotRunning) {
        command.kill();
        command.waitForFinished();
    } else if (command.exitStatus() == QProcess::NormalExit) {
        // Set on a normal exit only; after a kill, a crash or a failed launch the field keeps its
        // initial value.
        result.exitCode = command.exitCode();
    }
    // Read after the end in every case, so what was printed before a kill is included.
    result.output = QString::fromUtf8(command.readAllStandardOutput());
    result.errors = QString::fromUtf8(command.readAllStandardError());
    return result;
}

QString ProgramRun::storedStatus(qint64 taskId)
{
    // The records are left as they were found: closed again only if this call opened them. Opening
    // creates the database when there is none.
    const bool wasOpen = m_recordsOpen;
    if (!openRecords())
        return QStringLiteral("<database not opened>");
    const QString status = TestSupport::storedStatus(taskId);
    if (!wasOpen)
        closeRecords();
    return status;
}

QString ProgramRun::storedLog(qint64 taskId)
{
    // Handled as in storedStatus, so a test with open records keeps its connection.
    const bool wasOpen = m_recordsOpen;
    if (!openRecords())
        return QStringLiteral("<database not opened>");
    const QString log = TestSupport::storedLog(taskId);
    if (!wasOpen)
        closeRecords();
    return log;
}
