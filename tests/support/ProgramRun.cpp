#include "ProgramRun.h"

#include "TestSupport.h"

#include "db/CopyTaskParams.h"
#include "db/ScheduleParams.h"
#include "db/ScheduleRecords.h"
#include "db/TaskRecords.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardItemModel>
#include <QTest>

#include <csignal>
#include <pwd.h>
#include <sys/stat.h>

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
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolderFor(home));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("FIREBIRD"));
    env.remove(QStringLiteral("FIREBIRD_LOCK"));
    return env;
}

QString ProgramRun::runtimeFolderFor(const QString& home)
{
    const QString folder = home + QStringLiteral("/runtime");
    // Qt takes a runtime folder only when its owner alone may enter it.
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) == 0)
        ::chmod(name.constData(), 0700);
    return folder;
}

QString ProgramRun::socketPathFor(const QString& home)
{
    return runtimeFolderFor(home) + QStringLiteral("/rendal.sock");
}

bool ProgramRun::runAs(const QString& user)
{
    m_user = user;
    if (user.isEmpty())
        return true;
    return QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), user, home()}) == 0;
}

bool ProgramRun::start(bool waitForDatabase, const QStringList& arguments)
{
    if (m_recordsOpen)
        closeRecords();
    m_stderr.clear();
    m_process.setProcessEnvironment(environment());
    m_process.setWorkingDirectory(QStringLiteral(RENDAL_BUILD_DIR));
    if (m_user.isEmpty()) {
        m_process.start(QStringLiteral(RENDAL_PROGRAM), arguments);
    } else {
        // setpriv replaces itself with the program, so the process id stays the program's.
        const passwd* account = ::getpwnam(QFile::encodeName(m_user).constData());
        const QString group = account ? QString::number(account->pw_gid) : m_user;
        m_process.start(QStringLiteral("setpriv"),
                        QStringList{QStringLiteral("--reuid=") + m_user, QStringLiteral("--regid=") + group,
                                    QStringLiteral("--init-groups"), QStringLiteral(RENDAL_PROGRAM)}
                            + arguments);
    }
    if (!m_process.waitForStarted())
        return false;
    if (!waitForDatabase)
        return true;
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(databasePath()) && waited.elapsed() < 30000 && m_process.state() == QProcess::Running)
        QTest::qWait(100);
    // The window is built and the main loop runs a moment after the database is attached.
    QTest::qWait(1500);
    return m_process.state() == QProcess::Running;
}

bool ProgramRun::stop(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
    if (m_process.waitForFinished(timeoutMs)) {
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
    m_stderr += m_process.readAllStandardError();
    return QString::fromUtf8(m_stderr);
}

QString ProgramRun::storedStatus(qint64 taskId)
{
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
    const bool wasOpen = m_recordsOpen;
    if (!openRecords())
        return QStringLiteral("<database not opened>");
    const QString log = TestSupport::storedLog(taskId);
    if (!wasOpen)
        closeRecords();
    return log;
}
