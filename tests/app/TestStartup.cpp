// Start-up, shut-down and the connection check of the main window, on real embedded databases.
#include "RecordingDialogs.h"
#include "TestSupport.h"
#include "app/AppPaths.h"
#include "app/InstallationCopy.h"
#include "app/Startup.h"
#include "app/TerminationSignals.h"
#include "app/WindowStateFile.h"
#include "db/ScheduleRecords.h"
#include "db/Sql.h"
#include "db/TaskList.h"
#include "editor/Editor.h"
#include "editor/add_my_task.h"
#include "eventlog/get_my_status.h"
#include "job/Contrast.h"
#include "mainwindow/new_scheduller.h"
#include "platform/Clock.h"

#include "mainwindow/TaskTableView.h"
#include <QAction>
#include <QDockWidget>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QProcess>
#include <QRandomGenerator>
#include <QScriptEngine>
#include <QScriptEngineDebugger>
#include <QSettings>
#include <QSqlQuery>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

namespace {

// Writes the whole content over whatever the file held. A failed QVERIFY2 leaves only this helper
// and marks the test as failed, so the calling test still runs its next line.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(content);
}

// A file that is missing or cannot be opened reads like an empty one. Tests that need a real file
// therefore check the size of the result as well.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes `folder` an installation copy: the built one, or the built one without its script extension (as the
// repository's own source folder is), each with a marker file that tells where a restore took its files.
bool makeCopy(const QString& folder, const QString& kind)
{
    // No folder is made for "none", so the lookup finds no app_data there at all, rather than an
    // empty one.
    if (kind == QLatin1String("none"))
        return true;
    // The restore reports each failure through the callback instead of a return value. The
    // callback turns a report into a false result, so a half-made copy stops the test at its
    // QVERIFY.
    bool ok = true;
    InstallationCopy::restore(TestSupport::appDataFolder(), folder, [&ok](const QString&) { ok = false; });
    // One required file is taken away after a full restore. The folder then exists and is nearly
    // whole, which tells a check for completeness from a check that the folder is there.
    if (kind == QLatin1String("incomplete"))
        ok = ok && QFile::remove(folder + QStringLiteral("/plugins/script/librendal_qtcore.so"));
    // The marker's content is the folder's own path and its name is not among the program's files.
    // If marker.txt turns up in a data folder, the files came from a copy made here.
    return ok && TestSupport::writeFile(folder + QStringLiteral("/marker.txt"), folder.toUtf8());
}

// Brings the test's working folder back however the test ends.
struct WorkingFolder
{
    // The old folder is saved in the initialiser list, before the body changes it. The destructor
    // therefore has the right folder to go back to even when the change failed.
    explicit WorkingFolder(const QString& folder)
        : saved(QDir::currentPath())
    {
        // The result is kept for the test to check with QVERIFY. A failed check in here would end
        // the constructor and let the test run on in the wrong folder.
        ok = QDir::setCurrent(folder);
    }
    ~WorkingFolder() { QDir::setCurrent(saved); }
    QString saved;
    bool ok = false;
};

// Stands `folder` in as the program's folder for the installation copy's lookup until the test ends.
struct ProgramFolder
{
    explicit ProgramFolder(const QString& folder) { AppPaths::setProgramFolder(folder); }
    ~ProgramFolder() { AppPaths::setProgramFolder(QString()); }
};

// Looks in titles as well as texts, so the checks that a password is not shown cover both parts of
// a box.
bool anyShownContains(const RecordingDialogs& d, const QString& needle)
{
    for (const auto& s : d.shown) {
        if (s.title.contains(needle) || s.text.contains(needle))
            return true;
    }
    return false;
}

// A TCP listener on the loopback that takes every connection and never sends a byte, as a hung server does.
class SilentServer
{
public:
    // On a failure of any step the constructor returns with port 0 and no thread running, and the
    // test checks port() before it uses the server. The destructor copes with both outcomes.
    SilentServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        // The port is left at zero, so the system picks a free one at bind and getsockname reads
        // back which. A fixed number could clash with another program on the machine.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_fd, 16) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // The thread starts last, when the socket listens and the port is known. It uses the
        // members through `this`, so the object must stay where it is until the destructor has
        // joined the thread.
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p = {m_fd, POLLIN, 0};
                // The wait ends after 50 ms without a caller, so the loop looks at m_stop again.
                // Waiting in accept() itself would keep the destructor's join waiting until
                // somebody connects.
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                const int client = ::accept(m_fd, nullptr, nullptr);
                if (client >= 0) {
                    // The connection is kept open without an answer. Closing it would tell the
                    // client that the server is gone, and the client would fail at once instead of
                    // running into its timeout.
                    m_clients.push_back(client);
                    // The test reads this count from its own thread while this one raises it,
                    // hence the atomic. The vector beside it needs no lock, because the destructor
                    // touches it only after the join.
                    ++m_accepted;
                }
            }
        });
    }
    ~SilentServer()
    {
        // The order matters: stop, join, then close. Closing the listening socket first would
        // leave the thread polling a number that the process may already have given to another
        // file.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int c : m_clients)
            ::close(c);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_port; }
    int accepted() const { return m_accepted; }

private:
    // -1 stands for no socket, so the destructor does not close a descriptor that was never
    // opened.
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::vector<int> m_clients;
    std::thread m_thread;
};

// The last run GET_SCHEDULER_DATA answers for a task, "<no row>" without one.
QString storedLastRun(qint64 taskId)
{
    // Uses the default connection, the one the window opens. A test calls this only while that
    // connection is open, either through the window or through Startup.
    QSqlQuery q;
    // A failed call and a missing task give the same text. It does not parse as a date, so the
    // range checks on stamps fail with it, and QVERIFY2 prints it.
    if (!Sql::run(q, Sql::selectProcedure(QStringLiteral("GET_SCHEDULER_DATA"), 1), {taskId}) || !q.first())
        return QStringLiteral("<no row>");
    return Sql::text(q, 24);
}

// Calls `act` once, at the first event the application delivers while `when` holds.
class FirstEventWhen : public QObject
{
public:
    // The filter sits on the application object, so it sees the events of all objects in the main
    // thread. `when` is asked at each of them until `act` has run, so it must be cheap and change
    // nothing.
    FirstEventWhen(std::function<bool()> when, std::function<void()> act)
        : m_when(std::move(when))
        , m_act(std::move(act))
    {
        qApp->installEventFilter(this);
    }
    ~FirstEventWhen() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The flag is set before the call. `act` may itself cause events, which come back through
        // this filter while `when` still holds, and a flag set afterwards would let `act` run
        // again inside itself.
        if (!m_done && m_when()) {
            m_done = true;
            m_act();
        }
        // The base class answers false, so the event goes on to its receiver. The filter observes
        // the moment and swallows nothing.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> m_when;
    std::function<void()> m_act;
    bool m_done = false;
};

// Hands `content` to every reader that opens the FIFO at `path`, as a program on the other end would; without it a
// reader that opens the FIFO as a file would wait for a writer forever.
class FifoFeeder
{
public:
    // The path and the content are kept as members, since the thread uses them long after the
    // constructor's arguments are gone.
    FifoFeeder(const QString& path, const QByteArray& content)
        : m_path(QFile::encodeName(path))
        , m_content(content)
    {
        // Each round serves one reader: the open waits until somebody opens the other end, the
        // content is written, and the close gives the reader its end of file.
        m_thread = std::thread([this] {
            // A reader that leaves at once must not end the test process.
            sigset_t pipe;
            // Writing to a pipe without a reader raises SIGPIPE in the writing thread. Blocking it
            // for this thread alone turns that into an error result of write and leaves the signal
            // handling of the test's own thread as it was.
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            while (!m_stop) {
                // This open sleeps in the kernel until a reader comes, and m_stop cannot wake it.
                // The destructor has to play the reader once to get the thread out of here.
                const int fd = ::open(m_path.constData(), O_WRONLY | O_CLOEXEC);
                if (fd < 0)
                    return;
                // Asked again because the open may have returned for the destructor's sake. There
                // is then nobody to feed and the loop ends.
                if (!m_stop)
                    (void)!::write(fd, m_content.constData(), size_t(m_content.size()));
                ::close(fd);
            }
        });
    }
    ~FifoFeeder()
    {
        // The flag must be set before the FIFO is opened below. A thread woken by that open then
        // finds it set, instead of writing and going back to wait for another reader.
        m_stop = true;
        // Releases a writer that still waits in its open.
        const int release = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // The reading end stays open until the thread has ended. The thread may have passed its
        // loop condition just before the flag was set and reach its open only now, where it would
        // wait forever if the reader had already gone.
        m_thread.join();
        if (release >= 0)
            ::close(release);
    }

private:
    QByteArray m_path;
    QByteArray m_content;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// stat follows links, so for a link this tells what its target is. A path that does not exist
// gives false.
bool isRegularFile(const QString& path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Follows links just as isRegularFile does, so both can be asked about the same path before and
// after a save.
bool isFifo(const QString& path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

class FixedClock : public Clock
{
public:
    // A time in whole seconds, since the stamps are stored as text without milliseconds. It is
    // stored as "05:06:2027:18:30:07" and compares equal after being read back.
    QDateTime currentDateTime() const override { return QDateTime(QDate(2027, 6, 5), QTime(18, 30, 7)); }
};

// True only for a program that started, ended by itself within 60 seconds and returned 0. A
// program that is not installed gives false as well, so the caller needs no separate check for it.
bool run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase once, and init and cleanup around each test and each data row. A
    // slot whose name ends in _data supplies the rows for the slot without that ending.
    void initTestCase();
    void init();
    void cleanup();

    void firstStartRestoresAndCreatesDatabase();
    void missingFileTriggersRestore_data();
    void missingFileTriggersRestore();
    void restoreKeepsExistingFilesAndReportsFailures();
    void installationCopyCandidates_data();
    void installationCopyCandidates();
    void foreignWorkingFolderIsNotInstalled_data();
    void foreignWorkingFolderIsNotInstalled();
    void settingsFileProblems_data();
    void settingsFileProblems();
    void sizeDatVariants_data();
    void sizeDatVariants();
    void windowStateFilesThatAreNotFiles_data();
    void windowStateFilesThatAreNotFiles();
    void windowStateSurvivesAFullDisk();
    void layoutAndHeaderWidthsSurviveRestart();
    void eraseDatRestoresDefaults();
    void quitChosenDuringAStartUpBoxEndsTheProgramOnceBuilt();
    void debugRunEndsAtShutDown_data();
    void debugRunEndsAtShutDown();
    void saveSetupIsReadAtOnce();
    void startupStampsEveryTaskAndCommonLastRun();
    void stampsTakeTheirTimeFromTheClock();
    void startStampFollowsTheFilledWindow();
    void tickBeforeTheStartStampStampsFirst();
    void shownWindowIsPaintedBeforeTheStartStamp();
    void failedStampGoesToTheConsole();
    void tableShowsTasks();
    void listReadBesideTheOpenIsTakenOnlyAfterAUsualOpen_data();
    void listReadBesideTheOpenIsTakenOnlyAfterAUsualOpen();
    void notADatabaseIsReportedWithoutPassword();
    void databaseWithoutTasksTableRebuildsEveryTick();
    void serverDownAtStartup();
    void silentServerDoesNotHoldTheWindow();
    void missingDatabaseIsCreatedOnlyAsTheDefault_data();
    void missingDatabaseIsCreatedOnlyAsTheDefault();
    void linkToAMissingDatabaseIsKept();
    void fullDiskUnderTheDataFolder();
    void incompleteSchemaIsReported();

private:
    std::unique_ptr<new_scheduller> start();
    // Asks the data home made by init, so it is valid from init to cleanup. No test keeps a data
    // folder from an earlier row.
    QString data() const { return m_home->dataFolder(); }
    void writeSetup(const QByteArray& mainGroup);
    // The data folder and its default database with a copy task and a script task, both last run in 2000.
    void installWithTwoTasks(qint64& copyTask, qint64& scriptTask);

    std::unique_ptr<TestSupport::DataHome> m_home;
    std::unique_ptr<RecordingDialogs> m_dialogs;
};

// The working folder belongs to the whole process and stays set for all tests. A test that needs
// another one changes it through WorkingFolder, so that later tests find the build folder again.
void TestStartup::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
    // The installation copy is found as "./app_data" of the working folder.
    QVERIFY(QDir::setCurrent(QStringLiteral(RENDAL_BUILD_DIR)));
    QVERIFY(QFileInfo(QStringLiteral("./app_data/setup.ini")).exists());
}

// Each test and each data row gets a data home and a dialog recorder of its own, so files and
// boxes of one row cannot be counted in the next.
void TestStartup::init()
{
    m_home = std::make_unique<TestSupport::DataHome>();
    QVERIFY(m_home->isValid());
    m_dialogs = std::make_unique<RecordingDialogs>();
}

void TestStartup::cleanup()
{
    // Taken down in the reverse order of init. The windows are gone by then, since each is a local
    // of its test.
    m_dialogs.reset();
    m_home.reset();
}

// Builds the window, then delivers the calls queued for it without running the whole event loop.
// This brings the last-run stamp forward. Tests that look at the time before the stamp, or that
// run the real loop, build the window themselves.
std::unique_ptr<new_scheduller> TestStartup::start()
{
    auto w = std::make_unique<new_scheduller>();
    w->interfaceTimer()->stop(); // ticks are driven by the tests
    // The round of the event loop that ends the start-up after the window is shown.
    QCoreApplication::sendPostedEvents(w.get(), QEvent::MetaCall);
    return w;
}

void TestStartup::writeSetup(const QByteArray& mainGroup)
{
    // Some tests write the settings before anything is installed, so the folder may not be there
    // yet. An installed setup.ini is replaced as a whole.
    QDir().mkpath(data());
    writeFile(data() + QStringLiteral("/setup.ini"), mainGroup);
}

// The checks in here end only this helper. A caller must ask QTest::currentTestFailed()
// afterwards, or it would go on with task ids of 0 and without a database.
void TestStartup::installWithTwoTasks(qint64& copyTask, qint64& scriptTask)
{
    QVERIFY(TestSupport::installAppData(data()));
    // createDatabase answers with an error text. Comparing it with an empty string rather than
    // testing a flag puts the reason into the test log.
    QCOMPARE(TestSupport::createDatabase(data() + QStringLiteral("/RUZU.FDB")), QString());
    QVERIFY(TestSupport::openDefault(data() + QStringLiteral("/RUZU.FDB")));
    // The last argument switches the schedule: the copy task runs by schedule and the script task
    // does not. Tests use the second one where a tick must not start a job.
    copyTask = TestSupport::addCopyTask(QStringLiteral("a"), 1);
    scriptTask = TestSupport::addScriptTask(QStringLiteral("b"), 0);
    // The id -1 addresses all tasks in one call. A date far in the past makes a fresh stamp easy
    // to tell from the stored one.
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("SET_LAST_RUN_TIME"),
                                          {qint64(-1), QStringLiteral("01:01:2000:00:00:00")}));
    // The window opens the default connection itself. It is closed here so that the start-up under
    // test begins without one.
    TestSupport::closeDefault();
}

// Nothing is installed beforehand, so the start meets a data folder without files and has to
// restore the program's files, read the restored settings and make the database in one go.
void TestStartup::firstStartRestoresAndCreatesDatabase()
{
    auto w = start();
    QCOMPARE(m_dialogs->shown.size(), 1);
    const auto& box = m_dialogs->shown.first();
    QCOMPARE(box.kind, QStringLiteral("warning"));
    QCOMPARE(box.title, QStringLiteral("Внимание!"));
    // Over the main window, as every box about the program's own files.
    QVERIFY(box.hadParent);
    QCOMPARE(box.text,
             QStringLiteral("В каталоге ") + data()
                 + QStringLiteral(" не были обнаружены все файлы программы. Произведено восстановление с "
                                  "резервной копии. ПЕРЕЗАПУСТИТЕ ПРОГРАММУ В СЕАНСЕ ПОЛЬЗОВАТЕЛЯ !"));
    for (const QString& f : InstallationCopy::requiredFiles())
        QVERIFY2(QFileInfo::exists(data() + f), qPrintable(f));
    // gbak is run as a program, so a restore that copied its bytes but not its permission would
    // leave a file of no use.
    QVERIFY(QFileInfo(data() + QStringLiteral("/gbak")).isExecutable());
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(data() + QStringLiteral("/setup.ini")).constData(), &st), 0);
    // Readable and writable by its owner alone, because the settings hold the database password.
    // The mask drops the file type bits that stat puts into the same number.
    QCOMPARE(st.st_mode & 0777, mode_t(0600));

    QVERIFY(QFileInfo::exists(data() + QStringLiteral("/RUZU.FDB")));
    QVERIFY2(w->console()->toPlainText().contains(QStringLiteral("Создана новая база данных ") + data()
                                                  + QStringLiteral("/RUZU.FDB")),
             qPrintable(w->console()->toPlainText()));
    // The restored settings name no host, so nothing stands between the colon and the comma.
    QCOMPARE(w->windowTitle(), QStringLiteral("Rendal (1.0) Сервер: , база: RUZU.FDB"));
    QCOMPARE(w->taskTable()->columnCount(), 6);
    QCOMPARE(w->taskTable()->rowCount(), 0);
    QVERIFY(DatabaseLink::probe());

    // The second start finds everything and neither restores nor creates.
    w.reset();
    m_dialogs->shown.clear();
    // The first window had to be gone before this line. An assignment alone would build the second
    // window while the first still lives, and both use the same default connection.
    w = start();
    QCOMPARE(m_dialogs->shown.size(), 0);
    QVERIFY(!w->console()->toPlainText().contains(QStringLiteral("Создана")));
}

void TestStartup::missingFileTriggersRestore_data()
{
    QTest::addColumn<QString>("removed");
    QTest::addColumn<bool>("restores");
    QTest::newRow("setup.ini") << QStringLiteral("/setup.ini") << true;
    QTest::newRow("script extension") << QStringLiteral("/plugins/script/librendal_qtcore.so") << true;
    QTest::newRow("gbak") << QStringLiteral("/gbak") << true;
    QTest::newRow("only gfix") << QStringLiteral("/gfix") << true;
    // The counterexample: a file the program can do without. Its absence brings neither the
    // warning nor a restore, so it stays missing.
    QTest::newRow("translation only") << QStringLiteral("/qt_ru.qm") << false;
}

void TestStartup::missingFileTriggersRestore()
{
    QFETCH(QString, removed);
    QFETCH(bool, restores);
    QVERIFY(TestSupport::installAppData(data()));
    QVERIFY(QFile::remove(data() + removed));
    auto w = start();
    // The warning and the file's return are compared with the same flag. A restore without a word,
    // or a warning without a restore, fails the test.
    const bool warned = anyShownContains(*m_dialogs, QStringLiteral("не были обнаружены все файлы программы"));
    QCOMPARE(warned, restores);
    QCOMPARE(QFileInfo::exists(data() + removed), restores);
}

// One start meets a file to keep, a file to bring back and a file that cannot be brought back. The
// failure of the last must not stop the restore of the others.
void TestStartup::restoreKeepsExistingFilesAndReportsFailures()
{
    QVERIFY(TestSupport::installAppData(data()));
    // The database name differs from the usual RUZU.FDB, so it shows whether the user's settings
    // survived or were overwritten from the copy.
    const QByteArray mine = "[Main]\nHOST=\nDatabaseName=mine.fdb\nUserName=SYSDBA\nPassword=\n";
    writeSetup(mine);
    // The missing gfix is what a restore can mend here. Its return shows that the restore went on
    // beside the plug-in that could not be written.
    QVERIFY(QFile::remove(data() + QStringLiteral("/gfix")));
    // A file where the plug-in folder should be: its contents cannot be restored.
    QVERIFY(QDir(data() + QStringLiteral("/plugins")).removeRecursively());
    writeFile(data() + QStringLiteral("/plugins"), "in the way");

    auto w = start();
    QSettings kept(data() + QStringLiteral("/setup.ini"), QSettings::IniFormat);
    QCOMPARE(kept.value(QStringLiteral("Main/DatabaseName")).toString(), QStringLiteral("mine.fdb"));
    QVERIFY(QFileInfo::exists(data() + QStringLiteral("/gfix")));
    // Only the default database is made when it is missing; another name is the user's and is reported.
    QVERIFY(!QFileInfo::exists(data() + QStringLiteral("/mine.fdb")));
    // The positions in the list of boxes are noted, -1 meaning not seen, because the test is about
    // their order as well as their texts.
    int reported = -1;
    int restart = -1;
    for (int i = 0; i < m_dialogs->shown.size(); ++i) {
        const auto& s = m_dialogs->shown.at(i);
        if (s.title == QStringLiteral("Внимание!")
            && s.text
                == QStringLiteral("Невозможно создать ") + data()
                    + QStringLiteral("/plugins/script/librendal_qtcore.so"))
            reported = i;
        if (s.text.startsWith(QStringLiteral("В каталоге ")))
            restart = i;
    }
    QVERIFY(reported >= 0);
    QCOMPARE(m_dialogs->shown.at(reported).kind, QStringLiteral("warning"));
    QVERIFY(m_dialogs->shown.at(reported).hadParent);
    // The restart warning still follows the failure report.
    QVERIFY(restart > reported);
}

void TestStartup::installationCopyCandidates_data()
{
    // Folders: "bin" the program's folder, "work" another working folder, "share" the copy installed beside
    // the program (bin/../share/rendal/app_data), "build" and "source" this build tree and its source folder.
    QTest::addColumn<QString>("working");
    QTest::addColumn<QString>("program"); // "bin", or "build" for an executable inside the build tree
    QTest::addColumn<QString>("binCopy");
    QTest::addColumn<QString>("workCopy");
    QTest::addColumn<QString>("shareCopy");
    QTest::addColumn<QString>("expected"); // the folder whose copy is taken, "" for none
    // Puts the six columns in one call per row, so that the table below can be read across: where
    // the program is started, where it lies, the three copies and the copy expected.
    auto row = [](const char* name, const char* working, const char* program, const char* binCopy, const char* workCopy,
                  const char* shareCopy, const char* expected) {
        QTest::newRow(name) << QString::fromLatin1(working) << QString::fromLatin1(program)
                            << QString::fromLatin1(binCopy) << QString::fromLatin1(workCopy)
                            << QString::fromLatin1(shareCopy) << QString::fromLatin1(expected);
    };
    row("program's folder, complete", "bin", "bin", "complete", "none", "complete", "bin");
    // A copy that lacks a required file is passed over and the search goes on to the next
    // candidate, here the one under share.
    row("program's folder, incomplete", "bin", "bin", "incomplete", "none", "complete", "share");
    row("incomplete everywhere", "bin", "bin", "incomplete", "none", "incomplete", "");
    // The copy in the working folder is complete and is still not taken. Being started from a
    // folder does not make that folder's files the program's own.
    row("planted in the working folder", "work", "bin", "none", "complete", "complete", "share");
    row("planted, nothing else", "work", "bin", "none", "complete", "none", "");
    row("planted, program's own next to it", "work", "bin", "complete", "complete", "none", "bin");
    row("source folder of the build", "source", "bin", "none", "none", "complete", "share");
    // The build tree counts because the executable lies in it. The next row has the same working
    // folder and an executable elsewhere, and finds nothing.
    row("build tree, executable in it", "build", "build", "none", "none", "none", "build");
    row("build tree, executable elsewhere", "build", "bin", "none", "none", "none", "");
    row("source folder, executable in the build tree", "source", "build", "none", "none", "none", "build");
    row("planted, executable in the build tree", "work", "build", "none", "complete", "none", "build");
}

void TestStartup::installationCopyCandidates()
{
    QFETCH(QString, working);
    QFETCH(QString, program);
    QFETCH(QString, binCopy);
    QFETCH(QString, workCopy);
    QFETCH(QString, shareCopy);
    QFETCH(QString, expected);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // The folders under the temporary root copy an installed layout: bin and share lie side by
    // side, so bin/../share/rendal leads to the third copy. The last two are real folders and are
    // not written to.
    QMap<QString, QString> folder{{QStringLiteral("bin"), root.path() + QStringLiteral("/bin")},
                                  {QStringLiteral("work"), root.path() + QStringLiteral("/work")},
                                  {QStringLiteral("share"), root.path() + QStringLiteral("/share/rendal")},
                                  {QStringLiteral("build"), QStringLiteral(RENDAL_BUILD_DIR)},
                                  {QStringLiteral("source"), QStringLiteral(RENDAL_SOURCE_DIR)}};
    // Both folders are made even when they get no copy. The share folder comes into being only
    // with its copy.
    for (const QString& f : {QStringLiteral("bin"), QStringLiteral("work")})
        QVERIFY(QDir().mkpath(folder[f]));
    QVERIFY(makeCopy(folder[QStringLiteral("bin")] + QStringLiteral("/app_data"), binCopy));
    QVERIFY(makeCopy(folder[QStringLiteral("work")] + QStringLiteral("/app_data"), workCopy));
    QVERIFY(makeCopy(folder[QStringLiteral("share")] + QStringLiteral("/app_data"), shareCopy));
    // An executable of the build lies below the top of the tree, so the lookup has to find the
    // tree from a folder inside it.
    const QString programFolder
        = program == QLatin1String("build") ? QStringLiteral(RENDAL_BUILD_DIR "/tests/app") : folder[program];

    const QStringList candidates = AppPaths::installationCopyCandidates(folder[working], programFolder);
    // The last candidate is the copy installed under the build's prefix; this machine may have one.
    const QString installed = InstallationCopy::firstComplete({candidates.last()});
    // The two steps are tested together: the first call only lists folders, in order of
    // preference, and the second takes the first that has all required files.
    const QString found = InstallationCopy::firstComplete(candidates);
    if (expected.isEmpty())
        QCOMPARE(found, installed);
    else
        QCOMPARE(QFileInfo(found).canonicalFilePath(),
                 QFileInfo(folder[expected] + QStringLiteral("/app_data")).canonicalFilePath());
    // It is not enough that the foreign copy was not chosen this time. It must not be on the list
    // at all, or it would be taken as soon as the better ones were missing. For bin and build the
    // same path is a proper candidate.
    if (working != QLatin1String("bin") && working != QLatin1String("build"))
        QVERIFY(!candidates.contains(QDir::cleanPath(folder[working] + QStringLiteral("/app_data"))));
}

void TestStartup::foreignWorkingFolderIsNotInstalled_data()
{
    QTest::addColumn<QString>("working"); // "source": the repository's own app_data; "planted": a complete copy
    QTest::addColumn<bool>("inBuildTree"); // the program lies in this build tree, or in a folder outside it
    QTest::newRow("source folder, program in the build tree") << "source" << true;
    QTest::newRow("planted copy, program in the build tree") << "planted" << true;
    QTest::newRow("source folder, program elsewhere") << "source" << false;
    QTest::newRow("planted copy, program elsewhere") << "planted" << false;
}

void TestStartup::foreignWorkingFolderIsNotInstalled()
{
    QFETCH(QString, working);
    QFETCH(bool, inBuildTree);
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    // The source folder is used as it is. For the planted case the variable is changed below to a
    // temporary folder with a complete copy.
    QString folder = QStringLiteral(RENDAL_SOURCE_DIR);
    // The source folder's copy lacks the built files; only it has its CMakeLists.txt.
    QString foreignFile = QStringLiteral("/CMakeLists.txt");
    if (working == QLatin1String("planted")) {
        folder = elsewhere.path();
        QVERIFY(makeCopy(folder + QStringLiteral("/app_data"), QStringLiteral("complete")));
        foreignFile = QStringLiteral("/marker.txt");
    }
    // Makes sure that the foreign copy really has the telltale file. Without this the check that
    // it did not reach the data folder would pass for nothing.
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/app_data") + foreignFile));
    // This test runs from the build tree; a program installed elsewhere is played by another program folder.
    const QString programFolder
        = inBuildTree ? QCoreApplication::applicationDirPath() : elsewhere.path() + QStringLiteral("/bin");
    QVERIFY(QDir().mkpath(programFolder));
    ProgramFolder program(programFolder);
    const QStringList candidates = AppPaths::installationCopyCandidates(folder, programFolder);
    const QString installed = InstallationCopy::firstComplete({candidates.last()});
    // The build tree's own copy, wherever the program is started from; else only an installed one.
    const QString source = inBuildTree ? QStringLiteral(RENDAL_BUILD_DIR "/app_data") : installed;

    WorkingFolder cd(folder);
    QVERIFY(cd.ok);
    // Canonical paths are compared, since the lookup may reach the same folder through another
    // spelling or a link.
    QCOMPARE(QFileInfo(AppPaths::installationCopy()).canonicalFilePath(), QFileInfo(source).canonicalFilePath());
    // The second run shows what a first one leaves behind. With a copy to take from, it finds
    // everything and is silent about restoring; without one it has to complain again.
    for (int run = 0; run < 2; ++run) {
        m_dialogs->shown.clear();
        // The first start leaves a setup.ini with its last-run stamp behind.
        const QString missing = InstallationCopy::firstMissing(data());
        auto w = start();
        // The file that marks the foreign copy must not have come along, whichever copy was used.
        QVERIFY(!QFileInfo::exists(data() + foreignFile));
        // The script extension is a built file, so it stands for the restore as a whole: it is
        // there exactly when there was a complete copy to take it from.
        QCOMPARE(QFileInfo::exists(data() + QStringLiteral("/plugins/script/librendal_qtcore.so")), !source.isEmpty());
        if (!source.isEmpty()) {
            // Restored once, and complete at the next start.
            QCOMPARE(anyShownContains(*m_dialogs, QStringLiteral("Произведено восстановление")), run == 0);
            QCOMPARE(InstallationCopy::firstMissing(data()), QString());
            // What follows is about a start that found no copy, so a run that restored is finished
            // here.
            continue;
        }
        QVERIFY(anyShownContains(*m_dialogs, QStringLiteral("не были обнаружены все файлы программы")));
        // Nothing was restored, and the box says so instead of asking for a restart that cannot help.
        QVERIFY(!anyShownContains(*m_dialogs, QStringLiteral("Произведено восстановление")));
        const QString expected = QStringLiteral("В каталоге ") + data()
            + QStringLiteral(" не были обнаружены все файлы программы (нет ") + data() + missing
            + QStringLiteral("). Резервная копия программы app_data не найдена: переустановите программу.");
        QCOMPARE(m_dialogs->shown.first().text, expected);
        QCOMPARE(m_dialogs->shown.first().title, QStringLiteral("Внимание!"));
    }
}

void TestStartup::settingsFileProblems_data()
{
    QTest::addColumn<QByteArray>("content"); // "DIR" makes setup.ini a folder
    QTest::addColumn<QString>("message"); // empty: no box about the settings file
    // Groups that are missing from the file are no damage. The program takes its defaults for them
    // and says nothing.
    QTest::newRow("only Main") << QByteArray("[Main]\nHOST=\nDatabaseName=RUZU.FDB\nUserName=SYSDBA\nPassword=\n")
                               << QString();
    QTest::newRow("empty") << QByteArray() << QStringLiteral(" пустой или не найден.");
    QTest::newRow("garbled") << QByteArray("[Main\nHOST=\x01\x02\nDatabaseName") << QStringLiteral(" повреждён.");
    QTest::newRow("a folder") << QByteArray("DIR") << QStringLiteral(" недоступен для чтения.");
    // The seed is fixed, so the bytes are the same at each run and a failure can be repeated.
    QByteArray random(4096, '\0');
    QRandomGenerator generator(11);
    for (char& c : random)
        c = static_cast<char>(generator.bounded(256));
    QTest::newRow("random bytes") << random << QStringLiteral(" повреждён.");
    const QByteArray main("[Main]\nHOST=\nDatabaseName=RUZU.FDB\nUserName=SYSDBA\nPassword=\n[MainSetup]\n");
    // Each value is too big for its kind: twenty nines exceed 64 bits, 4294967296 is 2 to the
    // power of 32 and one more than 32 bits hold, and 1e400 exceeds a double. They must come out
    // as the defaults 0 and off, not as a cut-off number.
    QTest::newRow("numbers too large for their keys")
        << QByteArray(main + "autostart_planner=99999999999999999999\nrepeat=4294967296\ndoHide=1e400\n") << QString();
    // Values of the wrong kind. The second is QSettings' own notation for a rectangle, which it
    // turns into such an object rather than a text.
    QTest::newRow("text where numbers belong")
        << QByteArray(main + "autostart_planner=yes\nrepeat=@Rect(1 2 3 4)\ndoHide=\"1\"x\n") << QString();
    QTest::newRow("CP1251 and UTF-8 text where numbers belong")
        << QByteArray(main + "autostart_planner=\xc4\xe0\nrepeat=\xd0\x94\xd0\xb0\ndoHide=\xff\xfe\n") << QString();
}

void TestStartup::settingsFileProblems()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QVERIFY(TestSupport::installAppData(data()));
    const QString path = data() + QStringLiteral("/setup.ini");
    // The installed file has to go first, because a folder of the same name could not be made
    // beside it.
    QVERIFY(QFile::remove(path));
    if (content == "DIR")
        QVERIFY(QDir().mkpath(path));
    else
        writeFile(path, content);

    auto w = start();
    // A start with bad settings may bring other boxes as well. Only those that begin with the
    // words about the settings file are counted.
    QList<RecordingDialogs::Shown> about;
    for (const auto& s : m_dialogs->shown) {
        if (s.text.startsWith(QStringLiteral("Файл настроек ")))
            about.append(s);
    }
    // The rows without a message also have to end with the defaults. In particular the scheduler
    // must not run and the window must not start hidden because of a value nobody could read.
    if (message.isEmpty()) {
        QCOMPARE(about.size(), 0);
        QCOMPARE(w->programSettings().repeat, 0);
        QVERIFY(!w->programSettings().autostart_planner);
        QVERIFY(!w->schedulerTimer()->isActive());
        QVERIFY(!w->startsHidden());
        return;
    }
    QCOMPARE(about.size(), 1);
    QCOMPARE(about.first().kind, QStringLiteral("information"));
    QCOMPARE(about.first().title, QStringLiteral("Внимание !"));
    // This box has no window as its parent, unlike the ones about the program's own files.
    QVERIFY(!about.first().hadParent);
    QVERIFY2(about.first().text.startsWith(QStringLiteral("Файл настроек ") + path + message),
             qPrintable(about.first().text));
    // Picks the garbled row, the one whose first line lacks the closing bracket. The user's text
    // must be found unchanged beside the settings file, so that the start does not destroy what
    // could still be mended by hand.
    if (content.startsWith("[Main\n"))
        QCOMPARE(readFile(path + QStringLiteral(".damaged")), content);
}

void TestStartup::sizeDatVariants_data()
{
    QTest::addColumn<QByteArray>("content"); // "NONE": no file
    QTest::addColumn<bool>("limited"); // console content limited to 170 pixels
    QTest::addColumn<bool>("complaint"); // a console line about a damaged file
    // Without a file the designer's layout applies, whose console is limited to 170 pixels. In the
    // rows below a file exists and the limit is gone, even when nothing in the file can be used.
    QTest::newRow("missing") << QByteArray("NONE") << true << false;
    QTest::newRow("zero bytes") << QByteArray() << false << false;
    // The first byte tells the length of the part that follows: 0x40 promises 64 bytes and three
    // are there. The literal is split because a, b and c are hexadecimal digits and would be read
    // as part of the escape.
    QTest::newRow("shorter than its first byte") << QByteArray("\x40"
                                                               "abc")
                                                 << false << true;
    QByteArray random(3000, '\0');
    QRandomGenerator generator(12);
    for (char& c : random)
        c = static_cast<char>(generator.bounded(256));
    // The first byte can promise 255 bytes at most and 3000 are there. The length therefore fits
    // and no damage is reported, although the content means nothing.
    QTest::newRow("random bytes") << random << false << false;
    // 0xff promises 255 bytes and 200 follow, so this one is reported like the short file above.
    QTest::newRow("random bytes shorter than their first byte")
        << QByteArray("\xff" + random.left(200)) << false << true;
}

void TestStartup::sizeDatVariants()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, limited);
    QFETCH(bool, complaint);
    QVERIFY(TestSupport::installAppData(data()));
    if (content != "NONE")
        writeFile(data() + QStringLiteral("/size.dat"), content);
    auto w = start();
    auto* dock = w->findChild<QDockWidget*>(QStringLiteral("dockWidget_2"));
    QVERIFY(dock);
    QCOMPARE(dock->widget()->maximumHeight() == 170, limited);
    // None of the files holds a usable geometry, so the window keeps the size of its form in each
    // row, with or without a complaint.
    QCOMPARE(w->size(), QSize(735, 425));
    QCOMPARE(w->console()->toPlainText().contains(QStringLiteral("/size.dat повреждён")), complaint);
}

void TestStartup::windowStateFilesThatAreNotFiles_data()
{
    QTest::addColumn<QString>("file"); // size.dat of the main window or size_err.dat of the event viewer
    QTest::addColumn<QString>("kind"); // what stands under its name
    for (const QString& file : {QStringLiteral("size.dat"), QStringLiteral("size_err.dat")}) {
        // Six rows: each of the two files meets each of the three kinds.
        for (const QString& kind : {QStringLiteral("fifo"), QStringLiteral("link to a fifo"), QStringLiteral("folder")})
            QTest::newRow(qPrintable(file + QStringLiteral(", ") + kind)) << file << kind;
    }
}

void TestStartup::windowStateFilesThatAreNotFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);
    const bool mainWindow = file == QLatin1String("size.dat");
    QVERIFY(TestSupport::installAppData(data()));
    // The sizes of the two forms as designed. The saved size differs from both, so the size of a
    // window tells whether it read its file.
    const QSize formSize = mainWindow ? QSize(735, 425) : QSize(651, 371);
    const QSize savedSize(480, 260);
    // Each window is opened and closed once, so that its file holds a geometry of its own.
    auto openAndClose = [&] {
        // The window saves its layout in close_app and is destroyed on the return, so the file is
        // complete when the lambda is done.
        if (mainWindow) {
            auto w = start();
            w->resize(savedSize);
            w->close_app();
            return;
        }
        get_my_status viewer;
        viewer.show();
        viewer.resize(savedSize);
        viewer.close();
    };
    // Opens a window, reports its size and says through the pointer whether the main window looks
    // as designed. The event viewer has no such sign, so for it the answer is true and the size
    // alone decides.
    auto openedSize = [&](bool* designerLayout) {
        if (mainWindow) {
            auto w = start();
            *designerLayout
                = w->findChild<QDockWidget*>(QStringLiteral("dockWidget_2"))->widget()->maximumHeight() == 170
                && !w->console()->toPlainText().contains(QStringLiteral("повреждён"));
            return w->size();
        }
        get_my_status viewer;
        *designerLayout = true;
        return viewer.size();
    };
    const QString path = data() + QLatin1Char('/') + file;
    openAndClose();
    // The bytes of a genuine layout are kept as bait for the FIFO. Made-up bytes would be rejected
    // as a layout, and the test could not tell reading from not reading.
    const QByteArray saved = readFile(path);
    QVERIFY(saved.size() > 10);
    // The name is cleared for the FIFO, the link or the folder that takes its place.
    QVERIFY(QFile::remove(path));

    QString fifo;
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else {
        // In the link case the FIFO lies outside the data folder and only the link bears the
        // file's name. The variable stays empty for a folder, which the later checks use to tell
        // the cases apart.
        fifo = kind == QLatin1String("fifo") ? path : m_home->home() + QStringLiteral("/elsewhere.fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        if (fifo != path)
            QVERIFY(QFile::link(fifo, path));
    }
    {
        // Whoever opens the FIFO to read is given the saved geometry: only a window that read it shows its size.
        std::unique_ptr<FifoFeeder> feeder;
        // A folder needs no feeder, since nobody can wait in opening it. For the link the feeder
        // gets the FIFO's own path and serves readers that come through the link.
        if (!fifo.isEmpty())
            feeder = std::make_unique<FifoFeeder>(fifo, saved);
        bool designerLayout = false;
        // Read as if there were no file: the designer layout, no complaint.
        QCOMPARE(openedSize(&designerLayout), formSize);
        QVERIFY(designerLayout);
    }
    // Opening the window changed nothing on the disk: the FIFO is still a FIFO. Only a save may
    // put a file in its place.
    QVERIFY(fifo.isEmpty() || isFifo(fifo));

    // The layout is saved in a file where the FIFO was; a folder stays, and the next start is as without a file.
    m_dialogs->shown.clear();
    openAndClose();
    bool designerLayout = false;
    // A save cannot replace a folder. The main window says so in a box with the reason, and the
    // folder and the designed size remain at the next start.
    if (kind == QLatin1String("folder")) {
        QVERIFY(QFileInfo(path).isDir());
        if (mainWindow) {
            QCOMPARE(m_dialogs->shown.size(), 1);
            QCOMPARE(m_dialogs->shown.first().title, QStringLiteral("Ошибка"));
            QVERIFY(!m_dialogs->shown.first().text.isEmpty());
        }
        QCOMPARE(openedSize(&designerLayout), formSize);
        return;
    }
    QVERIFY(m_dialogs->shown.isEmpty());
    // For a link this is the path of its target. The layout went where the link points, and the
    // line below makes sure that the link itself was not replaced by a file.
    QVERIFY(isRegularFile(fifo));
    QCOMPARE(QFileInfo(path).isSymLink(), fifo != path);
    // With a real file in place the saved size is read again, which closes the circle from the
    // first save.
    QCOMPARE(openedSize(&designerLayout), savedSize);
}

void TestStartup::windowStateSurvivesAFullDisk()
{
    if (::geteuid() != 0)
        QSKIP("mounting a small file system needs root");
    QVERIFY(QDir().mkpath(data()));
    QVERIFY(run(QStringLiteral("mount"),
                {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=16m"),
                 QStringLiteral("tmpfs"), data()}));
    // Takes the mount away however the test ends, also after a failed check. It is declared before
    // the window and so runs after the window is gone. The -l option detaches the file system even
    // if a file on it is still open.
    struct Unmount
    {
        QString path;
        ~Unmount() { run(QStringLiteral("umount"), {QStringLiteral("-l"), path}); }
    } unmount{data()};
    QVERIFY(TestSupport::installAppData(data()));
    {
        auto w = start();
        w->resize(640, 360);
        w->close_app();
    }
    {
        get_my_status viewer;
        viewer.show();
        viewer.close();
    }
    const QString mainFile = WindowStateFile::mainWindowPath(data());
    const QString viewerFile = data() + QStringLiteral("/size_err.dat");
    const QByteArray mainSaved = readFile(mainFile);
    // These are the good layouts that must outlive the full disk. The size checks make sure that
    // there is something to lose.
    const QByteArray viewerSaved = readFile(viewerFile);
    QVERIFY(mainSaved.size() > 10);
    QVERIFY(viewerSaved.size() > 10);
    // The disk fills up while the program runs.
    auto w = start();
    m_dialogs->shown.clear();
    // Listed while the window is open, so that the files of a running program are in both lists
    // and only an addition by the failed saves makes a difference.
    const QStringList before = QDir(data()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Filled to the last page; dd ends with an error when the disk is full.
    run(QStringLiteral("dd"),
        {QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + data() + QStringLiteral("/fill"),
         QStringLiteral("bs=4k")});
    // dd is expected to fail, so its result is not looked at. The size of the file shows that it
    // did run and write.
    QVERIFY(QFileInfo(data() + QStringLiteral("/fill")).size() > 0);

    // A layout larger than the old file needs room the disk does not have: the write fails and says why.
    for (const QString& file : {mainFile, viewerFile}) {
        // A geometry of 66 bytes with a state of 256 KB, written directly. The answer is an error
        // text, and an empty one would mean that the write claims success.
        const QString error = WindowStateFile::write(file, QByteArray(66, 'g'), QByteArray(256 * 1024, 's'));
        QVERIFY2(!error.isEmpty(), qPrintable(file));
    }
    // The window's own save at shut-down fails the same way and says so.
    w->resize(500, 300);
    // The window was given another size just before, 500 by 300. If this save got through in part,
    // the files or the size at the last start would show it.
    w->close_app();
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown.first().title, QStringLiteral("Ошибка"));
    QVERIFY(!m_dialogs->shown.first().text.isEmpty());
    w.reset();
    // Compared byte by byte: a failed save must leave the earlier layout whole, neither emptied
    // nor cut.
    QCOMPARE(readFile(mainFile), mainSaved);
    QCOMPARE(readFile(viewerFile), viewerSaved);
    // No temporary file is left behind to hold the little room there is.
    QStringList after = QDir(data()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // The filling file is the test's own and was not there when the first list was taken.
    after.removeOne(QStringLiteral("fill"));
    QCOMPARE(after, before);

    // Room is needed again before the program starts on this folder. The size found then is that
    // of the last good save, not the one set on the full disk.
    QVERIFY(QFile::remove(data() + QStringLiteral("/fill")));
    w = start();
    QCOMPARE(w->size(), QSize(640, 360));
}

void TestStartup::layoutAndHeaderWidthsSurviveRestart()
{
    QVERIFY(TestSupport::installAppData(data()));
    {
        auto w = start();
        w->resize(640, 360);
        w->move(33, 44);
        // The layout is kept in two places: the geometry in size.dat and the widths of columns 1
        // and 2 in setup.ini. Both are changed here so that each is tested.
        w->taskTable()->horizontalHeader()->resizeSection(1, 250);
        w->taskTable()->horizontalHeader()->resizeSection(2, 120);
        w->close_app();
    }
    const QByteArray saved = readFile(data() + QStringLiteral("/size.dat"));
    QVERIFY(saved.size() > 1);
    // The first byte is the length of the part after it, so zero would mean a file without a
    // geometry. It is read unsigned, since a length above 127 would otherwise look negative.
    QVERIFY(static_cast<unsigned char>(saved.at(0)) > 0);
    QSettings ini(data() + QStringLiteral("/setup.ini"), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("Headers/1")).toInt(), 250);
    QCOMPARE(ini.value(QStringLiteral("Headers/2")).toInt(), 120);

    auto w = start();
    QCOMPARE(w->size(), QSize(640, 360));
    QCOMPARE(w->taskTable()->horizontalHeader()->sectionSize(1), 250);
    QCOMPARE(w->taskTable()->horizontalHeader()->sectionSize(2), 120);
}

void TestStartup::eraseDatRestoresDefaults()
{
    QVERIFY(TestSupport::installAppData(data()));
    {
        auto w = start();
        w->taskTable()->horizontalHeader()->resizeSection(1, 250);
        w->taskTable()->horizontalHeader()->resizeSection(2, 120);
        w->close_app();
    }
    // The event viewer was not opened here, so its file is put there by hand to give the reset
    // something to remove.
    writeFile(data() + QStringLiteral("/size_err.dat"), "\x01x");
    {
        auto w = start();
        m_dialogs->shown.clear();
        w->eraseDat();
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown.first().title, QStringLiteral("ОК"));
        QCOMPARE(m_dialogs->shown.first().text,
                 QStringLiteral("Настройки по умолчанию восстановлены. Перезапустите программу."));
        // The shut-down normally saves the layout. After a reset it must not, or the files just
        // removed would be written again from the window that is still open.
        w->close_app();
    }
    QVERIFY(!QFileInfo::exists(data() + QStringLiteral("/size.dat")));
    QVERIFY(!QFileInfo::exists(data() + QStringLiteral("/size_err.dat")));
    QSettings ini(data() + QStringLiteral("/setup.ini"), QSettings::IniFormat);
    // A key that is missing and a key set to 0 both read as 0, and either means that no width is
    // remembered.
    QCOMPARE(ini.value(QStringLiteral("Headers/1")).toInt(), 0);
    QCOMPARE(ini.value(QStringLiteral("Headers/2")).toInt(), 0);

    auto w = start();
    auto* dock = w->findChild<QDockWidget*>(QStringLiteral("dockWidget_2"));
    QCOMPARE(dock->widget()->maximumHeight(), 170);
    // The remembered widths are gone: the columns are as wide as their headers and texts again.
    QHeaderView* header = w->taskTable()->horizontalHeader();
    // Comparing with the old width alone would let a column too narrow for its header pass, so the
    // size hint is checked as the lower bound as well.
    QVERIFY(header->sectionSize(1) != 250);
    QVERIFY(header->sectionSize(1) >= header->sectionSizeHint(1));
    QVERIFY(header->sectionSize(2) != 120);
    // Column 2 must have room for this status text with its padding, although the table is empty
    // and no row asks for that width.
    QVERIFY(w->taskTable()->fontMetrics().horizontalAdvance(QStringLiteral("Работа, возникли ошибки"))
                + w->taskTable()->textPadding()
            <= header->sectionSize(2));
}

void TestStartup::quitChosenDuringAStartUpBoxEndsTheProgramOnceBuilt()
{
    QVERIFY(TestSupport::installAppData(data()));
    // The file must be missing at first, so that finding it at the end proves that the shut-down
    // wrote it.
    QFile::remove(data() + QStringLiteral("/size.dat"));
    // An empty settings file: the start-up says so in a box, during which the tray's quit is chosen.
    writeSetup(QByteArray());
    // Counts how often the quit was chosen. The recorder calls whileOpen for each box, and a
    // second box must not choose it again.
    int chosen = 0;
    m_dialogs->whileOpen = [&chosen](const RecordingDialogs::Shown&) {
        // The window is still in its constructor when the box opens, so the test has no pointer to
        // it yet. It is looked up among the top-level widgets and skipped while its tray menu is
        // not built.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<new_scheduller*>(top);
            if (!window || !window->trayMenu() || chosen > 0)
                continue;
            for (QAction* action : window->trayMenu()->actions()) {
                if (action->text() == QStringLiteral("Выход")) {
                    action->trigger();
                    ++chosen;
                }
            }
        }
    };
    // Not through start(), which would deliver the window's queued calls itself. Here they are
    // left to the event loop below, as in the program.
    auto w = std::make_unique<new_scheduller>();
    // The callback refers to a local of this test, and a box shown later must not choose the quit
    // once more.
    m_dialogs->whileOpen = nullptr;
    QCOMPARE(chosen, 1);
    QVERIFY(m_dialogs->shown.size() >= 1);
    // Without a quit the guard ends the loop with 1.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
    QCOMPARE(QCoreApplication::exec(), 0);
    // The usual shut-down ran: the layout was saved.
    QVERIFY(QFileInfo::exists(data() + QStringLiteral("/size.dat")));
}

void TestStartup::debugRunEndsAtShutDown_data()
{
    // "setting up": asked while the debugger takes events before the evaluation begins; "paused": while the run
    // waits at its first statement; "looping": while it is continued into a loop without end.
    QTest::addColumn<QString>("phase");
    // 0 for the tray menu's "Выход".
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("setting up, tray quit") << QStringLiteral("setting up") << 0;
    QTest::newRow("paused, tray quit") << QStringLiteral("paused") << 0;
    QTest::newRow("looping, tray quit") << QStringLiteral("looping") << 0;
    QTest::newRow("paused, SIGTERM") << QStringLiteral("paused") << int(SIGTERM);
    QTest::newRow("looping, SIGHUP") << QStringLiteral("looping") << int(SIGHUP);
}

void TestStartup::debugRunEndsAtShutDown()
{
    QFETCH(QString, phase);
    QFETCH(int, signalNumber);
    QVERIFY(TestSupport::installAppData(data()));
    auto w = start();
    // A width that differs from the default, so that its presence in setup.ini at the end shows
    // that the shut-down saved the headers.
    w->taskTable()->horizontalHeader()->resizeSection(1, 250);
    // As the program connects it once its database is open.
    TerminationSignals termination;
    connect(&termination, &TerminationSignals::terminationRequested, w.get(), &new_scheduller::close_app);
    // The action is found by its text in the real tray menu, so the test takes the same way as a
    // user does.
    QAction* quit = nullptr;
    for (QAction* action : w->trayMenu()->actions()) {
        if (action->text() == QStringLiteral("Выход"))
            quit = action;
    }
    QVERIFY(quit);
    add_my_task* editor = w->taskEditor();
    editor->showPage(add_my_task::ScriptPage);
    editor->show();
    // The loop has no end of its own, so only the shut-down can stop the run. The counter n tells
    // afterwards whether the loop was really running.
    editor->scriptEditor()->setPlainText(QStringLiteral("var n = 0;\nwhile (true) { ++n; }\n"));

    bool askedDuringRun = false;
    bool askedWhileEvaluating = false;
    // Notes the state at the moment of asking. Without that a row could pass although the debugger
    // was not yet there or the run had already ended, and its phase would not have been tested.
    auto ask = [&] {
        askedDuringRun = editor->debugger() != nullptr;
        askedWhileEvaluating = editor->debugEngine()->isEvaluating();
        if (signalNumber)
            ::raise(signalNumber);
        else
            quit->trigger();
    };
    int ticks = 0;
    int askedAt = 0;
    bool endedByTest = false;
    QTimer timer;
    // Fires every 20 ms but counts only while a script is being evaluated. It gets its turn in a
    // paused run because the debugger waits in an event loop, and it has to get one in the endless
    // loop too.
    connect(&timer, &QTimer::timeout, this, [&] {
        QScriptEngineDebugger* debugger = editor->debugger();
        if (!debugger || endedByTest || !editor->debugEngine()->isEvaluating())
            return;
        ++ticks;
        // For "looping" the first tick sends the paused run into the loop and the fifth asks for
        // the end. That leaves four timer rounds in which n can grow. For "paused" the same fifth
        // tick asks while the run still stands at its first statement.
        if (phase == QLatin1String("looping") && ticks == 1) {
            debugger->action(QScriptEngineDebugger::ContinueAction)->trigger();
        } else if (!askedAt && ticks == 5 && phase != QLatin1String("setting up")) {
            askedAt = ticks;
            ask();
        } else if (ticks > 100) {
            // The run outlived the shut-down: it is ended here, so that the test fails rather than hangs.
            endedByTest = true;
            editor->debugEngine()->abortEvaluation();
            // A paused debugger waits in its own loop and does not notice the abort by itself.
            // Continuing lets it go on and find that the evaluation is over.
            debugger->action(QScriptEngineDebugger::ContinueAction)->trigger();
        }
    });
    timer.start(20);
    // In the set-up the debugger builds its window and takes a round of events before the evaluation begins.
    std::unique_ptr<FirstEventWhen> duringSetUp;
    if (phase == QLatin1String("setting up")) {
        // The time between the making of the debugger and the start of the evaluation is too short
        // for the timer. The filter catches the first event within it.
        duringSetUp = std::make_unique<FirstEventWhen>(
            [&] { return editor->debugger() && !editor->debugEngine()->isEvaluating(); }, ask);
    }
    // Started from the program's own event loop, as the editor's menu does.
    QMetaObject::invokeMethod(editor, &add_my_task::debug_script, Qt::QueuedConnection);
    const int code = QCoreApplication::exec();
    timer.stop();
    // The filter looks at the editor through its condition, so it goes before the window that owns
    // the editor does.
    duringSetUp.reset();

    QVERIFY(askedDuringRun);
    // Asked during the set-up, the evaluation must not have begun. In the other phases it must
    // have. This checks the test's own timing, not the program.
    QCOMPARE(askedWhileEvaluating, phase != QLatin1String("setting up"));
    QVERIFY(!endedByTest);
    QCOMPARE(code, 0);
    QVERIFY(!editor->debugger());
    QVERIFY(!editor->debugEngine()->isEvaluating());
    if (phase == QLatin1String("looping"))
        QVERIFY(editor->debugEngine()->globalObject().property(QStringLiteral("n")).toInt32() > 0);
    // The usual shut-down work was done.
    QVERIFY(readFile(data() + QStringLiteral("/size.dat")).size() > 1);
    QSettings ini(data() + QStringLiteral("/setup.ini"), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("Headers/1")).toInt(), 250);
    // The connection is still open after the loop has ended, as the last saves may need it. It is
    // the window's destruction that removes it. The false keeps the query itself from opening the
    // connection.
    QVERIFY(QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).isOpen());
    w.reset();
    QVERIFY(!QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).isValid());
}

void TestStartup::saveSetupIsReadAtOnce()
{
    QVERIFY(TestSupport::installAppData(data()));
    auto w = start();
    // The flags are positional. After the first five values come seven for the days and twelve for
    // the months: the days have 1 in places 0 and 6, the months in places 2 and 11. Then follow
    // the 45 minutes, the date, the time and seven more options.
    w->save_setup(1, 0, 1, 1, 2, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 45,
                  QStringLiteral("05.06.2027"), QStringLiteral("18:30"), 1, 1, 0, 1, 4, 1, 1);
    const ProgramSettings& p = w->programSettings();
    QVERIFY(p.autostart_planner);
    QVERIFY(!p.concurrent_execution);
    QCOMPARE(p.repeat, 2);
    QCOMPARE(p.days, (QVector<bool>{true, false, false, false, false, false, true}));
    QCOMPARE(p.months.at(2), true);
    QCOMPARE(p.months.at(11), true);
    // Together with the two lines above this says that no other month is set, so a list shifted by
    // one place would be noticed.
    QCOMPARE(p.months.count(true), 2);
    QCOMPARE(p.repeat_min, 45);
    QCOMPARE(p.start_date, QDate(2027, 6, 5));
    QCOMPARE(p.start_time, QTime(18, 30));
    QVERIFY(p.clear_log);
    QVERIFY(p.stream_waiting);
    QVERIFY(!p.copy_empty_dir);
    QVERIFY(p.do_limited_threds);
    QCOMPARE(p.count_limited_threads, 4);
    QCOMPARE(p.do_add_dir, 1);
    QVERIFY(p.doHide);
}

void TestStartup::startupStampsEveryTaskAndCommonLastRun()
{
    qint64 a = 0;
    qint64 b = 0;
    installWithTwoTasks(a, b);
    if (QTest::currentTestFailed())
        return;

    // A second is added on both sides because the stamp has no milliseconds. A start at
    // 12:00:00.900 is stored as 12:00:00, which would lie before the start if the bound were
    // exact.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    auto w = start();
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    for (qint64 id : {a, b}) {
        const QString stored = storedLastRun(id);
        const QDateTime stamped = QDateTime::fromString(stored, QStringLiteral("dd:MM:yyyy:HH:mm:ss"));
        QVERIFY2(stamped >= before && stamped <= after, qPrintable(stored));
    }
    // The program keeps one last run of its own besides those of the tasks. It is checked within
    // the same bounds.
    const QDateTime common = w->programSettings().last_run;
    QVERIFY(common >= before && common <= after);
}

void TestStartup::startStampFollowsTheFilledWindow()
{
    qint64 a = 0;
    qint64 b = 0;
    installWithTwoTasks(a, b);
    if (QTest::currentTestFailed())
        return;

    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // Built without start(), so that the queued stamp has not been delivered yet and the state
    // before it can be seen.
    auto w = std::make_unique<new_scheduller>();
    w->interfaceTimer()->stop();
    // Built and filled, the window has not waited for the stamp.
    QCOMPARE(w->taskTable()->rowCount(), 2);
    QCOMPARE(storedLastRun(a), QStringLiteral("01:01:2000:00:00:00"));
    // Nothing has set the common last run yet. An invalid date has the year 0, so it passes here
    // too.
    QCOMPARE(w->programSettings().last_run.date().year() > 2000, false);
    // Delivers just the calls queued for this window, among them the stamp, and no timers.
    QCoreApplication::sendPostedEvents(w.get(), QEvent::MetaCall);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    for (qint64 id : {a, b}) {
        const QDateTime stamped = QDateTime::fromString(storedLastRun(id), QStringLiteral("dd:MM:yyyy:HH:mm:ss"));
        QVERIFY2(stamped >= before && stamped <= after, qPrintable(storedLastRun(id)));
    }
    QVERIFY(w->programSettings().last_run >= before && w->programSettings().last_run <= after);
    // Once only: a later round or tick stamps nothing again (the script task's schedule is off, so the tick
    // starts nothing).
    QVERIFY(
        TestSupport::executeProcedure(QStringLiteral("SET_LAST_RUN_TIME"), {b, QStringLiteral("02:02:2002:00:00:00")}));
    // A full round of the loop and then a tick. Had either stamped again, the date of 2002 written
    // just above would be gone.
    QCoreApplication::processEvents();
    w->do_all_tsks();
    QCOMPARE(storedLastRun(b), QStringLiteral("02:02:2002:00:00:00"));
    QVERIFY(!w->hasJobs());
}

void TestStartup::tickBeforeTheStartStampStampsFirst()
{
    qint64 a = 0;
    qint64 b = 0;
    installWithTwoTasks(a, b);
    if (QTest::currentTestFailed())
        return;

    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    auto w = std::make_unique<new_scheduller>();
    w->interfaceTimer()->stop();
    // Makes sure that the stamp is still due. Otherwise the tick below would have nothing to
    // prove.
    QCOMPARE(storedLastRun(a), QStringLiteral("01:01:2000:00:00:00"));
    // The tick finds the tasks stamped by this start, not by their last run in 2000.
    w->do_all_tsks();
    const QDateTime stamped = QDateTime::fromString(storedLastRun(a), QStringLiteral("dd:MM:yyyy:HH:mm:ss"));
    QVERIFY2(stamped >= before, qPrintable(storedLastRun(a)));
    QVERIFY(w->programSettings().last_run >= before);
    // The copy task is on its schedule and was last run in 2000. No job starts, because its stamp
    // of a moment ago is what the tick goes by.
    QVERIFY(!w->hasJobs());
}

void TestStartup::shownWindowIsPaintedBeforeTheStartStamp()
{
    qint64 a = 0;
    qint64 b = 0;
    installWithTwoTasks(a, b);
    if (QTest::currentTestFailed())
        return;

    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    auto w = std::make_unique<new_scheduller>();
    w->interfaceTimer()->stop();
    QString seenAtPaint;
    // Reads the stored last run at the moment of the first paint and keeps only that answer, since
    // later paints may come after the stamp. The event is passed on, so the window is painted as
    // usual.
    struct PaintSpy : QObject
    {
        QString* seen;
        qint64 task;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && seen->isEmpty())
                *seen = storedLastRun(task);
            return QObject::eventFilter(watched, event);
        }
    } spy;
    spy.seen = &seenAtPaint;
    spy.task = a;
    w->installEventFilter(&spy);
    w->show();
    // Runs the event loop until the window has been painted. The stamp may have been made by the
    // time this returns, which is why the value was taken inside the filter.
    QTRY_VERIFY(!seenAtPaint.isEmpty());
    // The first paint shows the list as stored; the stamp comes after it, and before any tick could look.
    QCOMPARE(seenAtPaint, QStringLiteral("01:01:2000:00:00:00"));
    QTRY_VERIFY(storedLastRun(a) != QStringLiteral("01:01:2000:00:00:00"));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    for (qint64 id : {a, b}) {
        const QDateTime stamped = QDateTime::fromString(storedLastRun(id), QStringLiteral("dd:MM:yyyy:HH:mm:ss"));
        QVERIFY2(stamped >= before && stamped <= after, qPrintable(storedLastRun(id)));
    }
    QVERIFY(w->programSettings().last_run >= before && w->programSettings().last_run <= after);
    w->removeEventFilter(&spy);
}

void TestStartup::stampsTakeTheirTimeFromTheClock()
{
    qint64 a = 0;
    qint64 b = 0;
    installWithTwoTasks(a, b);
    if (QTest::currentTestFailed())
        return;

    // The steps as the window takes them, each with nothing to report here.
    FixedClock clock;
    // Startup is driven directly, without a window, so that a clock with a known time can be given
    // to it. The clock is declared first and therefore outlives it.
    Startup startup(clock);
    QCOMPARE(startup.dataFolder(), data());
    startup.prepareDataFolder();
    QVERIFY(startup.restoreInstallation().isEmpty());
    QVERIFY(startup.openSettings().isEmpty());
    // The step that sets up the connection answers with the window's title. Nothing is opened yet;
    // that is the next step, which returns its messages as a list.
    QCOMPARE(startup.configureDatabase(), QStringLiteral("Rendal (1.0) Сервер: , база: RUZU.FDB"));
    QVERIFY(startup.openDatabase().isEmpty());
    ScheduleRecords records;
    QVERIFY(startup.stampLastRuns(records).isEmpty());
    for (qint64 id : {a, b})
        QCOMPARE(storedLastRun(id), QStringLiteral("05:06:2027:18:30:07"));
    // Read anew from the settings, so this shows that the stamp was written and not only held in
    // memory. The line after the next checks its text in the file.
    QCOMPARE(startup.readProgramSettings().last_run, clock.currentDateTime());
    QSettings ini(data() + QStringLiteral("/setup.ini"), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("MainSetup/last_run")).toString(), QStringLiteral("05:06:2027:18:30:07"));
}

void TestStartup::failedStampGoesToTheConsole()
{
    qint64 a = 0;
    qint64 b = 0;
    installWithTwoTasks(a, b);
    if (QTest::currentTestFailed())
        return;
    // The database is opened once more to take the procedure away, then closed so that the start
    // finds it as a usual file.
    QVERIFY(TestSupport::openDefault(data() + QStringLiteral("/RUZU.FDB")));
    QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE SET_LAST_RUN_TIME")), QString());
    TestSupport::closeDefault();

    auto w = start();
    const QString line = QStringLiteral("Ошибка обновления данных (Хранимая процедура SET_LAST_RUN_TIME).");
    // One line for the whole stamp, not one for each of the two tasks.
    QCOMPARE(w->console()->toPlainText().count(line), 1);
    // No box of its own: the only one names the schema that lacks the procedure.
    QCOMPARE(m_dialogs->shown.size(), 1);
    QVERIFY(m_dialogs->shown.first().text.contains(QStringLiteral("SET_LAST_RUN_TIME")));
    QCOMPARE(storedLastRun(a), QStringLiteral("01:01:2000:00:00:00"));
    // The common last run is stamped all the same.
    QVERIFY(w->programSettings().last_run.date() > QDate(2000, 1, 1));
}

void TestStartup::tableShowsTasks()
{
    QVERIFY(TestSupport::installAppData(data()));
    QCOMPARE(TestSupport::createDatabase(data() + QStringLiteral("/RUZU.FDB")), QString());
    QVERIFY(TestSupport::openDefault(data() + QStringLiteral("/RUZU.FDB")));
    // The tasks are added in the wrong order on purpose. The table must show them by name, so the
    // second one added stands in row 0.
    TestSupport::addCopyTask(QStringLiteral("Бета"), 1);
    TestSupport::addCopyTask(QStringLiteral("Альфа"), 0);
    TestSupport::closeDefault();

    auto w = start();
    TaskTableView* t = w->taskTable();
    QCOMPARE(t->rowCount(), 2);
    QCOMPARE(t->cellText(0, 1), QStringLiteral("Альфа"));
    // A task whose schedule is off is written in a fainter colour. The task in row 1 is on its
    // schedule and supplies no colour, which leaves the table's own.
    QCOMPARE(t->cellData(0, 1, Qt::ForegroundRole).value<QColor>(), Contrast::fadedText(QGuiApplication::palette()));
    QCOMPARE(t->cellText(1, 1), QStringLiteral("Бета"));
    QVERIFY(!t->cellData(1, 1, Qt::ForegroundRole).isValid());
    // The cell keeps its number as a 64-bit integer rather than as text.
    QCOMPARE(t->cellData(0, 0, Qt::DisplayRole).type(), QVariant::LongLong);
    QVERIFY(t->isColumnHidden(0) && t->isColumnHidden(4) && t->isColumnHidden(5));
    QCOMPARE(t->currentRow(), 0);
    // Column 0 is hidden, so the current cell stands in the first column that can be seen.
    QCOMPARE(t->currentColumn(), 1);
}

void TestStartup::listReadBesideTheOpenIsTakenOnlyAfterAUsualOpen_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("taken");
    QTest::newRow("usual open") << QStringLiteral("usual") << true;
    QTest::newRow("default database created") << QStringLiteral("missing") << false;
    QTest::newRow("schema brought up to date") << QStringLiteral("older") << false;
    QTest::newRow("schema incomplete") << QStringLiteral("incomplete") << false;
}

void TestStartup::listReadBesideTheOpenIsTakenOnlyAfterAUsualOpen()
{
    QFETCH(QString, state);
    QFETCH(bool, taken);
    // The missing database is the one case without tasks, as the open has to create the file. The
    // other three start from a database with two tasks and change it or leave it.
    if (state == QLatin1String("missing")) {
        QVERIFY(TestSupport::installAppData(data()));
    } else {
        qint64 copyTask = 0;
        qint64 scriptTask = 0;
        installWithTwoTasks(copyTask, scriptTask);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(TestSupport::openDefault(data() + QStringLiteral("/RUZU.FDB")));
        // Replacing a procedure with its earlier text makes the schema old but not incomplete, so
        // the open brings it up to date and reports that.
        if (state == QLatin1String("older")) {
            // The log writer of earlier versions, which kept no table of runs.
            QCOMPARE(TestSupport::exec(QStringLiteral(
                         "CREATE OR ALTER PROCEDURE WRITETASKSTATUS (TASK_ID BIGINT, LOG_TEXT BLOB SUB_TYPE TEXT, "
                         "STATUS_CODE INTEGER) AS BEGIN UPDATE TASKS SET STATUS_CODE = :STATUS_CODE WHERE ID = "
                         ":TASK_ID; END")),
                     QString());
        }
        if (state == QLatin1String("incomplete"))
            QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE GET_FIELD_TYPE")), QString());
        TestSupport::closeDefault();
    }

    FixedClock clock;
    Startup startup(clock);
    startup.prepareDataFolder();
    QVERIFY(startup.restoreInstallation().isEmpty());
    QVERIFY(startup.openSettings().isEmpty());
    startup.configureDatabase();
    const QList<StartupMessage> opened = startup.openDatabase();
    // Only the usual open has nothing to report. The three others give a message and also refuse
    // the list, because it was read before or while the database changed.
    QCOMPARE(opened.isEmpty(), taken);
    TaskListContent besides;
    QCOMPARE(startup.takeFirstTaskList(besides), taken);
    // Once only: a later fill reads the database again.
    QVERIFY(!startup.takeFirstTaskList(besides));
    if (!taken)
        return;
    // What was read beside the open is what the program's own connection reads now.
    TaskListContent own;
    QString error;
    QVERIFY2(TaskList::read(own, &error), qPrintable(error));
    QCOMPARE(besides.columns, own.columns);
    // Two rows as installed. Without this check two empty lists would count as equal.
    QCOMPARE(besides.rows.size(), 2);
    QCOMPARE(besides.rows.size(), own.rows.size());
    for (int r = 0; r < own.rows.size(); ++r) {
        // The cells and the flag for a switched-off schedule are compared separately, since the
        // flag is kept beside the cells and not in them.
        QCOMPARE(besides.rows.at(r).cells, own.rows.at(r).cells);
        QCOMPARE(besides.rows.at(r).scheduleOff, own.rows.at(r).scheduleOff);
    }
    // No other attachment is left once the start-up is through: the database can be taken for exclusive use.
    ScheduleRecords records;
    QVERIFY(startup.stampLastRuns(records).isEmpty());
    QSqlQuery attachments;
    // Firebird lists its open connections in this table, and the flag leaves out the server's own.
    // The single one counted is the connection that asks.
    QVERIFY(attachments.exec(QStringLiteral("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0")));
    QVERIFY(attachments.next());
    QCOMPARE(attachments.value(0).toInt(), 1);
}

void TestStartup::notADatabaseIsReportedWithoutPassword()
{
    // An unusual text that occurs nowhere else, so finding it in a box, the console or the title
    // can only mean that the password got out.
    const QString password = QStringLiteral("Sekr3t-Pa55");
    QVERIFY(TestSupport::installAppData(data()));
    writeFile(data() + QStringLiteral("/notes.txt"), QByteArray(20000, 'x'));
    writeSetup("[Main]\nHOST=\nDatabaseName=notes.txt\nUserName=SYSDBA\nPassword=" + password.toUtf8() + "\n");
    auto w = start();
    QVERIFY(!m_dialogs->shown.isEmpty());
    const auto& box = m_dialogs->shown.last();
    QCOMPARE(box.kind, QStringLiteral("information"));
    QVERIFY(!box.hadParent);
    QVERIFY(!box.title.isEmpty());
    QVERIFY2(box.text.contains(QStringLiteral("notes.txt")), qPrintable(box.text));
    // The file that is not a database is left as it was.
    QCOMPARE(readFile(data() + QStringLiteral("/notes.txt")), QByteArray(20000, 'x'));
    // Two ticks let the failed connection be tried again. Those later errors go to the console,
    // which must name the file and not the password, and must not claim that the link is back.
    w->update_interface();
    w->update_interface();
    QVERIFY(w->console()->toPlainText().contains(QStringLiteral("notes.txt")));
    QVERIFY(!w->console()->toPlainText().contains(password));
    QVERIFY(!w->windowTitle().contains(password));
    QVERIFY(!anyShownContains(*m_dialogs, password));
    QVERIFY(!w->console()->toPlainText().contains(QStringLiteral("Восстановлена связь")));
}

void TestStartup::databaseWithoutTasksTableRebuildsEveryTick()
{
    QVERIFY(TestSupport::installAppData(data()));
    // An empty database made with the system's isql: it opens, but has no table TASKS.
    QProcess isql;
    // Made with another program, because a database made by the program itself would come with its
    // tables. The test needs isql-fb on the path and stops at waitForStarted without it.
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q")});
    QVERIFY(isql.waitForStarted());
    isql.write("CREATE DATABASE '" + QFile::encodeName(data()) + "/RUZU.FDB' USER 'SYSDBA';\n");
    // The end of its input makes isql leave after the statement. Without it the wait below would
    // run its full 30 seconds.
    isql.closeWriteChannel();
    QVERIFY(isql.waitForFinished(30000));
    QCOMPARE(isql.exitCode(), 0);

    auto w = start();
    const QString countError
        = QStringLiteral("Ошибка подсчета количества записей в базе - запрос: SELECT COUNT(TASKS.ID) "
                         "AS FIELD_1 FROM TASKS");
    QCOMPARE(w->console()->toPlainText().count(countError), 1);
    QVERIFY(w->windowTitle().startsWith(QStringLiteral("Rendal (1.0) ")));
    w->update_interface();
    w->update_interface();
    // Each tick's probe fails, the rebuilt connection opens and its refill fails again.
    QCOMPARE(w->console()->toPlainText().count(countError), 3);
    // The title changes from the start-up's form to the one of a rebuilt connection, which shows
    // that the ticks did build it anew.
    QVERIFY(w->windowTitle().startsWith(QStringLiteral("Резервное копирование. Сервер: , база: RUZU.FDB")));
    QVERIFY(!w->console()->toPlainText().contains(QStringLiteral("Восстановлена связь")));
}

void TestStartup::serverDownAtStartup()
{
    const QString password = QStringLiteral("d0wn-Pa55");
    QVERIFY(TestSupport::installAppData(data()));
    // Port 1 of the loopback: nothing listens there, so the connection is refused at once.
    writeSetup("[Main]\nHOST=127.0.0.1/1\nDatabaseName=/srv/RUZU.FDB\nUserName=SYSDBA\nPassword=" + password.toUtf8()
               + "\n");
    auto w = start();
    // A single box with a reason. The window opens all the same, with an empty table, and goes on
    // trying from its ticks.
    QCOMPARE(m_dialogs->shown.size(), 1);
    QVERIFY(!m_dialogs->shown.first().hadParent);
    QVERIFY(!m_dialogs->shown.first().text.isEmpty());
    QCOMPARE(w->windowTitle(), QStringLiteral("Rendal (1.0) Сервер: 127.0.0.1/1, база: /srv/RUZU.FDB"));
    QCOMPARE(w->taskTable()->rowCount(), 0);
    w->update_interface();
    const QString console = w->console()->toPlainText();
    // The host must be named so that the user can tell which server did not answer, while the
    // password from the same settings stays out.
    QVERIFY2(console.contains(QStringLiteral("127.0.0.1")), qPrintable(console));
    QVERIFY(!console.contains(password));
    QVERIFY(!anyShownContains(*m_dialogs, password));
    QVERIFY(w->windowTitle().startsWith(QStringLiteral("Резервное копирование. ")));
}

void TestStartup::silentServerDoesNotHoldTheWindow()
{
    // Declared before the window, so it is taken down after it. The client's connections stay open
    // for as long as the window lives.
    SilentServer silent;
    QVERIFY(silent.port() > 0);
    QVERIFY(TestSupport::installAppData(data()));
    writeSetup("[Main]\nHOST=127.0.0.1/" + QByteArray::number(silent.port())
               + "\nDatabaseName=/srv/RUZU.FDB\nUserName=SYSDBA\nPassword=x\n");

    // Far below the client's default of 180 s: the open gives up after the short timeout.
    QElapsedTimer clock;
    clock.start();
    auto w = start();
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    // Shows that the client really connected and then waited. A refused connection would also end
    // quickly and would test something else.
    QVERIFY(silent.accepted() >= 1);
    QCOMPARE(m_dialogs->shown.size(), 1);
    QVERIFY(!m_dialogs->shown.first().hadParent);
    QVERIFY(!m_dialogs->shown.first().text.isEmpty());

    // The first tick tries once more and writes its line; the next one waits instead of trying again.
    auto lineCount = [&w] { return w->console()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(); };
    const int before = lineCount();
    clock.restart();
    w->update_interface();
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    const int lines = lineCount();
    QCOMPARE(lines, before + 1);
    QVERIFY(silent.accepted() >= 2);
    QVERIFY(w->windowTitle().startsWith(QStringLiteral("Резервное копирование. ")));
    // The count of connections is the proof that the second tick did not try: a try without a
    // message would leave the lines the same but raise this number.
    const int acceptedBefore = silent.accepted();
    w->update_interface();
    QCOMPARE(lineCount(), lines);
    QCOMPARE(silent.accepted(), acceptedBefore);

    // Driven by its own timer, the window handles other events between the tries and tries again.
    int otherEvents = 0;
    QTimer other;
    connect(&other, &QTimer::timeout, [&otherEvents] { ++otherEvents; });
    other.start(10);
    // Until now the ticks were called by hand. With the timer running, the pause between tries
    // must end by itself, and the other timer's count shows that events are handled meanwhile.
    w->interfaceTimer()->start(700);
    QTRY_VERIFY_WITH_TIMEOUT(lineCount() > lines, 30000);
    w->interfaceTimer()->stop();
    QVERIFY(otherEvents > 0);
    QVERIFY(silent.accepted() > acceptedBefore);
}

void TestStartup::missingDatabaseIsCreatedOnlyAsTheDefault_data()
{
    QTest::addColumn<QString>("name"); // the DatabaseName; <data> stands for the data folder
    QTest::addColumn<QString>("file"); // the file the driver is given, relative to the data folder
    QTest::addColumn<bool>("created");
    QTest::newRow("default") << QStringLiteral("RUZU.FDB") << QStringLiteral("RUZU.FDB") << true;
    QTest::newRow("default, absolute") << QStringLiteral("<data>/RUZU.FDB") << QStringLiteral("RUZU.FDB") << true;
    // The default is recognised by the file the name leads to, not by its spelling, so the plain,
    // the absolute and the dotted form are all created.
    QTest::newRow("default, spelled with ./") << QStringLiteral("./RUZU.FDB") << QStringLiteral("RUZU.FDB") << true;
    QTest::newRow("mistyped") << QStringLiteral("RUZU.FBD") << QStringLiteral("RUZU.FBD") << false;
    QTest::newRow("cut in the middle") << QStringLiteral("RUZ") << QStringLiteral("RUZ") << false;
    // The same file name in another folder is not the default. Creating it would put an empty
    // database where the user's own appears once the disk is mounted.
    QTest::newRow("disk not mounted") << QStringLiteral("<data>/media/usb/RUZU.FDB")
                                      << QStringLiteral("media/usb/RUZU.FDB") << false;
    QTest::newRow("other name in the data folder")
        << QStringLiteral("tasks.fdb") << QStringLiteral("tasks.fdb") << false;
}

void TestStartup::missingDatabaseIsCreatedOnlyAsTheDefault()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    QFETCH(bool, created);
    QVERIFY(TestSupport::installAppData(data()));
    // The mount point of the disk that is not mounted is there, empty.
    QVERIFY(QDir().mkpath(data() + QStringLiteral("/media/usb")));
    // The data folder is new for each row and not known when the rows are made, so its path is put
    // in here.
    name.replace(QStringLiteral("<data>"), data());
    writeSetup("[Main]\nHOST=\nDatabaseName=" + name.toUtf8() + "\nUserName=SYSDBA\nPassword=\n");
    auto w = start();
    const QString path = data() + QLatin1Char('/') + file;
    // The file and the console line are compared with the same flag, so a database made without a
    // word fails as well.
    QCOMPARE(QFileInfo::exists(path), created);
    QCOMPARE(w->console()->toPlainText().contains(QStringLiteral("Создана новая база данных ")), created);
    if (created) {
        QVERIFY(m_dialogs->shown.isEmpty());
        QVERIFY(DatabaseLink::probe());
        return;
    }
    // Reported as the failed connection it is, naming the file.
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown.first().kind, QStringLiteral("information"));
    QVERIFY(!m_dialogs->shown.first().hadParent);
    QVERIFY2(m_dialogs->shown.first().text.contains(file), qPrintable(m_dialogs->shown.first().text));
    // Nor do the rebuilds make it.
    w->update_interface();
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(w->console()->toPlainText().contains(file));
    // The mount point must be as empty as before. A file left in it would be hidden as soon as the
    // disk is mounted over it.
    QCOMPARE(QDir(data() + QStringLiteral("/media/usb")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());
}

void TestStartup::linkToAMissingDatabaseIsKept()
{
    QVERIFY(TestSupport::installAppData(data()));
    // The database lives on another disk through a link; that disk is not there now, but its folder is.
    const QString target = m_home->home() + QStringLiteral("/disk/RUZU.FDB");
    QVERIFY(QDir().mkpath(m_home->home() + QStringLiteral("/disk")));
    const QString link = data() + QStringLiteral("/RUZU.FDB");
    // The link is made although its target does not exist. To a check that follows links the
    // database looks missing, just as a database that was never made.
    QVERIFY(QFile::link(target, link));
    auto w = start();
    w->update_interface();
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), target);
    // Creating through the link would have put a new database at the target, in the place of the
    // user's own one.
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY2(w->console()->toPlainText().contains(QStringLiteral("База данных ") + link
                                                  + QStringLiteral(" не создана: это ссылка на отсутствующий файл ")
                                                  + target),
             qPrintable(w->console()->toPlainText()));
    QVERIFY(!w->console()->toPlainText().contains(QStringLiteral("Создана")));
    QCOMPARE(m_dialogs->shown.size(), 1);
    QVERIFY(!m_dialogs->shown.first().hadParent);
}

void TestStartup::fullDiskUnderTheDataFolder()
{
    if (::geteuid() != 0)
        QSKIP("mounting a small file system needs root");
    QVERIFY(QDir().mkpath(data()));
    QVERIFY(run(QStringLiteral("mount"),
                {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=16m"),
                 QStringLiteral("tmpfs"), data()}));
    struct Unmount
    {
        QString path;
        ~Unmount() { run(QStringLiteral("umount"), {QStringLiteral("-l"), path}); }
    } unmount{data()};
    // The program's files are copied first, so the room left does not depend on their size. The
    // shell command below asks how many KB are free and writes all but 256 of them: with 10000
    // free it writes 9744.
    QVERIFY(TestSupport::installAppData(data()));
    // Filled up to the last 256 KB.
    QVERIFY(run(QStringLiteral("sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("avail=$(df --output=avail -k \"$1\" | tail -1); "
                                "dd if=/dev/zero of=\"$1/fill\" bs=1k count=$((avail - 256))"),
                 QStringLiteral("sh"), data()}));

    // The files are complete, so the start gets as far as making the default database and has to
    // give that up for want of room.
    auto w = start();
    const QString db = data() + QStringLiteral("/RUZU.FDB");
    QVERIFY(!QFileInfo::exists(db));
    QList<RecordingDialogs::Shown> about;
    for (const auto& s : m_dialogs->shown) {
        if (s.title == QStringLiteral("Недостаточно места на диске."))
            about.append(s);
    }
    // One box of its own kind, with the folder and the free space in it, rather than a bare error
    // of the database engine.
    QCOMPARE(about.size(), 1);
    QVERIFY(!about.first().hadParent);
    QVERIFY2(about.first().text.startsWith(QStringLiteral("В каталоге ") + data() + QStringLiteral(" свободно ")),
             qPrintable(about.first().text));
    QVERIFY(about.first().text.endsWith(QStringLiteral(" КБ. Освободите место на диске.")));
    w->update_interface();
    QVERIFY(w->console()->toPlainText().contains(QStringLiteral("Недостаточно места на диске. В каталоге ")));
    // The tick's new try must not leave a part of a database behind either, since a later start
    // would take it for an existing one.
    QVERIFY(!QFileInfo::exists(db));

    // With room again the next try opens: the default database is made at the next start.
    QVERIFY(QFile::remove(data() + QStringLiteral("/fill")));
    // The old window goes before the new one is built, as both use the default connection.
    w.reset();
    m_dialogs->shown.clear();
    w = start();
    QVERIFY(QFileInfo::exists(db));
    QVERIFY(DatabaseLink::probe());
}

void TestStartup::incompleteSchemaIsReported()
{
    QVERIFY(TestSupport::installAppData(data()));
    const QString db = data() + QStringLiteral("/RUZU.FDB");
    QCOMPARE(TestSupport::createDatabase(db), QString());
    QVERIFY(TestSupport::openDefault(db));
    // A task of the user is put into the database, so that it shows at the end whether the file
    // was kept or replaced by a new one.
    const qint64 task = TestSupport::addScriptTask(QStringLiteral("Сохранённое"), 0);
    QVERIFY(task > 0);
    // As a first creation cut off before its last procedures.
    QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE GET_FIELD_TYPE")), QString());
    QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE CLEAR_ALL_TASKS_STATUS")), QString());
    TestSupport::closeDefault();

    auto w = start();
    QCOMPARE(m_dialogs->shown.size(), 1);
    const auto& box = m_dialogs->shown.first();
    QCOMPARE(box.kind, QStringLiteral("information"));
    QCOMPARE(box.title, QStringLiteral("Внимание !"));
    QVERIFY(!box.hadParent);
    QVERIFY2(box.text.startsWith(QStringLiteral("База данных ") + db
                                 + QStringLiteral(" повреждена или создана не полностью. Схема базы данных неполна: ")),
             qPrintable(box.text));
    // Both missing procedures are named, in this order although they were dropped the other way
    // round.
    QVERIFY(box.text.contains(QStringLiteral("CLEAR_ALL_TASKS_STATUS, GET_FIELD_TYPE")));
    QVERIFY(box.text.endsWith(QStringLiteral(". Файл оставлен без изменений.")));
    // The file is the same database: its task is there, the missing procedures still missing.
    QVERIFY(QFileInfo::exists(db));
    QVERIFY(!w->console()->toPlainText().contains(QStringLiteral("Создана")));
    QSqlQuery q;
    // Asked through the connection that the window has opened: an incomplete schema is reported,
    // and the connection is still there to read with.
    QVERIFY(q.exec(QStringLiteral("SELECT NAME FROM TASKS")) && q.next());
    QCOMPARE(Sql::text(q, 0), QStringLiteral("Сохранённое"));
    // Lets go of the finished query before the next statement is run on the same connection.
    q.clear();
    // exec answers with an error text, and here there must be one: the procedure is still missing,
    // so the start has not mended the file behind the user's back.
    QVERIFY(!TestSupport::exec(QStringLiteral("SELECT * FROM GET_FIELD_TYPE('TASKS', 'ID')")).isEmpty());
}

// Makes a main function with a QApplication, which the windows need, and runs the slots. The class
// is declared in a source file rather than a header, so the code that moc makes for it is included
// below.
QTEST_MAIN(TestStartup)
#include "TestStartup.moc"
