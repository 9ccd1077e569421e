// The database password stays where only its owner can read it: on no process's command line (the program, the
// programs a copy task starts, gbak and gfix of a backup and restore on a server), in no stored log and on no
// console line; the settings file and the data folder stay owner-only after every kind of save.
#include "ProgramRun.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "app/ProgramSettings.h"
#include "app/Startup.h"
#include "db/CopyTaskParams.h"
#include "maintenance/DatabaseMaintenance.h"

#include <QDir>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Reads the command line of every process of the machine, over and over, until stopped: which of the watched
// names were seen running, and every command line that held the secret.
class CommandLineWatch
{
public:
    // The scan runs on its own thread from here until stop(), so it covers whatever the test
    // starts meanwhile. That thread holds this object's address, so the object must stay in place
    // until the join.
    CommandLineWatch(const QByteArray& secret, const QByteArrayList& watched)
        : m_secret(secret)
        , m_watched(watched)
    {
        // Started in the body, not in the initialiser list, because the loop uses members such as
        // the mutex and the lists, which must all be constructed first.
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                scanOnce();
                // The pause keeps the sweeps from taking a whole core. A process that starts and
                // ends between two sweeps goes unseen, which is why the copy test's scripts wait
                // to be released.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    // A std::thread destroyed while still joinable ends the whole process, so a test that returns
    // early on a failed check needs this join too.
    ~CommandLineWatch() { stop(); }
    // Can be called again: the second call finds nothing to join. Once it returns no sweep is
    // running, so both lists are final.
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Returns a copy made under the lock, so the caller can go through it while the scan keeps
    // appending.
    QByteArrayList seen()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }
    QByteArrayList leaks()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_leaks;
    }

private:
    void scanOnce()
    {
        // If /proc can't be opened the sweep records nothing; the tests then fail on the number of
        // names seen instead of passing on an empty leak list.
        DIR* proc = ::opendir("/proc");
        if (!proc)
            return;
        while (dirent* entry = ::readdir(proc)) {
            // Process folders are named by their number; this passes over entries such as "self"
            // and "meminfo".
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                continue;
            const QByteArray path = QByteArray("/proc/") + entry->d_name + "/cmdline";
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            // The process may have ended since its entry was listed, which is no error here.
            if (fd < 0)
                continue;
            char buffer[65536];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            ::close(fd);
            // Kernel threads and processes that have ended but are not yet reaped give an empty
            // command line.
            if (n <= 0)
                continue;
            QByteArray line(buffer, int(n));
            // The kernel separates arguments with zero bytes. With spaces instead, a recorded line
            // prints whole in a failure message and does not stop after the program's name.
            line.replace('\0', ' ');
            // Taken anew for each process and not held over the file reads, so seen() and leaks()
            // wait only for one line's matching.
            std::lock_guard<std::mutex> lock(m_mutex);
            // A process that lives through many sweeps is met in each of them but recorded once.
            if (line.contains(m_secret) && !m_leaks.contains(line))
                m_leaks.append(line);
            // The name may stand anywhere in the line: a script run by its interpreter shows up as
            // an argument of /bin/sh.
            for (const QByteArray& name : m_watched) {
                if (line.contains(name) && !m_seen.contains(name))
                    m_seen.append(name);
            }
        }
        ::closedir(proc);
    }

    QByteArray m_secret;
    QByteArrayList m_watched;
    std::atomic_bool m_stop{false};
    // Guards m_seen and m_leaks, which the scan writes and the test reads. The secret and the
    // watched names don't change after construction and need no lock.
    std::mutex m_mutex;
    QByteArrayList m_seen;
    QByteArrayList m_leaks;
    std::thread m_thread;
};

// Keeps the permission bits with setuid, setgid and sticky, and drops the file type. A failed stat
// gives 07777, which equals neither 0600 nor 0700, so a missing file fails the comparison.
mode_t modeOf(const QString& path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(07777);
}

// The process's file creation mask for the time of one test: the widest, so that nothing is owner-only by luck.
struct OpenMask
{
    // umask() can only be read by setting it, hence the old value is kept from the same call.
    // Under a mask of 077 a file created with 0666 would come out as 0600 unaided; under 0 it
    // stays 0666.
    OpenMask()
        : saved(::umask(0))
    {
    }
    ~OpenMask() { ::umask(saved); }
    mode_t saved;
};

} // namespace

class TestSecrets : public QObject
{
    Q_OBJECT

private slots:
    void settingsStayOwnerOnly_data();
    void settingsStayOwnerOnly();
    void passwordOnNoCommandLineOfACopyRun();
    void passwordOnNoCommandLineOfServerMaintenance();
};

void TestSecrets::settingsStayOwnerOnly_data()
{
    QTest::addColumn<int>("initialMode"); // of an existing setup.ini and data folder; 0: neither exists yet
    QTest::addColumn<QString>("save");
    const QStringList saves{QStringLiteral("program settings"), QStringLiteral("header widths"),
                            QStringLiteral("last run"), QStringLiteral("damaged file")};
    for (const int mode : {0, 0644, 0666}) {
        // Base 8 puts the mode into the row name as it is written in the code, for example "header
        // widths, from 644". Three modes and four saves give twelve rows.
        for (const QString& save : saves)
            QTest::newRow(qPrintable(QStringLiteral("%1, from %2").arg(save).arg(mode, 0, 8))) << mode << save;
    }
}

void TestSecrets::settingsStayOwnerOnly()
{
    QFETCH(int, initialMode);
    QFETCH(QString, save);
    // Declared before the data home, so the folders made for the test are created under the open
    // mask too.
    OpenMask mask;
    TestSupport::DataHome home;
    QVERIFY(home.isValid());
    const QString folder = home.dataFolder();
    const QString ini = folder + QStringLiteral("/setup.ini");
    if (initialMode != 0) {
        QVERIFY(QDir().mkpath(folder));
        QByteArray content = TestSupport::readFile(TestSupport::appDataFolder() + QStringLiteral("/setup.ini"));
        // The group header lacks its closing bracket. With an initial mode of 0 there is no file
        // to damage, and the row goes the same way as "last run".
        if (save == QLatin1String("damaged file"))
            content = "[Main\nHOST=\x01\n";
        QVERIFY(TestSupport::writeFile(ini, content));
        QCOMPARE(::chmod(QFile::encodeName(ini).constData(), mode_t(initialMode)), 0);
        // The added execute bits let the folder be entered: 0644 becomes 0755 and 0666 becomes
        // 0777.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(initialMode | 0111)), 0);
    }
    TestClock clock(QDateTime(QDate(2026, 12, 21), QTime(10, 0)));
    Startup startup(clock);
    startup.prepareDataFolder();
    // Checked before the settings are opened, so the folder must be closed to others by the
    // preparation itself and not by a later save.
    QCOMPARE(modeOf(folder), mode_t(0700));
    startup.restoreInstallation();
    startup.openSettings();
    if (save == QLatin1String("program settings")) {
        SaveSetupValues values;
        values.autostart_planner = 1;
        values.dateEdit_2 = QStringLiteral("21.12.2026");
        startup.saveProgramSettings(values);
        // Shows that the save reached the file; without it the mode check below could pass on a
        // file nobody had rewritten.
        QVERIFY(TestSupport::readFile(ini).contains("autostart_planner=1"));
    } else if (save == QLatin1String("header widths")) {
        startup.saveHeaderWidths(123, 456);
        QVERIFY(TestSupport::readFile(ini).contains("1=123"));
    } else {
        // "last run" and "damaged file" both come here: the stamp is the save that follows the
        // opening of the damaged file.
        startup.stampCommonRun(QDateTime(QDate(2026, 12, 21), QTime(11, 12, 13)));
        QVERIFY(TestSupport::readFile(ini).contains("last_run=21:12:2026:11:12:13"));
    }
    QCOMPARE(modeOf(ini), mode_t(0600));
    QCOMPARE(modeOf(folder), mode_t(0700));
    // The damaged file set aside may still hold the password. As modeOf() gives 07777 for a
    // missing file, this also proves that the copy exists.
    if (save == QLatin1String("damaged file") && initialMode != 0)
        QCOMPARE(modeOf(ini + QStringLiteral(".damaged")), mode_t(0600));
    // No second save loosens it either.
    startup.saveHeaderWidths(7, 8);
    startup.stampCommonRun(QDateTime(QDate(2026, 12, 21), QTime(12, 0)));
    QCOMPARE(modeOf(ini), mode_t(0600));
    QCOMPARE(modeOf(folder), mode_t(0700));
    // The pattern takes in setup.ini, its damaged copy and any other file whose name begins that
    // way.
    const QStringList leftovers = QDir(folder).entryList({QStringLiteral("setup.ini*")}, QDir::Files | QDir::Hidden);
    for (const QString& name : leftovers)
        QCOMPARE(modeOf(folder + QLatin1Char('/') + name), mode_t(0600));
}

void TestSecrets::passwordOnNoCommandLineOfACopyRun()
{
    const QByteArray password = "Pw-of-the-db-7319";
    ProgramRun run;
    QVERIFY(run.isValid());
    QVERIFY(run.editSetup("Password=\n", "Password=" + password + "\n"));
    QVERIFY(run.editSetup("ext_log=0", "ext_log=1"));
    QVERIFY(run.editSetup("viewMessages=0", "viewMessages=1"));
    QVERIFY(run.startSchedulerAtStartUp());
    const QString source = run.home() + QStringLiteral("/src");
    const QString dest = run.home() + QStringLiteral("/dst");
    QVERIFY(QDir().mkpath(source));
    QVERIFY(QDir().mkpath(dest));
    QVERIFY(TestSupport::writeFile(source + QStringLiteral("/a.txt"), "a"));
    // Each program stays until the test has seen the watch find it running (with a guard of two minutes).
    const QString before = run.home() + QStringLiteral("/rendal-before-prog.sh");
    const QString after = run.home() + QStringLiteral("/rendal-after-prog.sh");
    for (const QString& script : {before, after}) {
        // The script waits for "<script>.go", at most 2400 times 0.05 s, and only then writes its
        // arguments to "<script>.args". That file therefore also tells that the script got past
        // its wait.
        QVERIFY(TestSupport::writeFile(script,
                                       "#!/bin/sh\ni=0\nwhile [ ! -e \"$0.go\" ] && [ $i -lt 2400 ]; do sleep 0.05; "
                                       "i=$((i+1)); done\necho \"$@\" > \"$0.args\"\n"));
        QVERIFY(QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    QVERIFY(run.openRecords());
    CopyTaskParams task;
    task.taskname = QStringLiteral("Тайна");
    task.sourcefilesnames = QStringList{source};
    task.destdir = dest;
    task.do_before = 1;
    task.execute_before = before;
    task.execute_before_cmd = QStringLiteral("<-dir> x");
    task.do_after = 1;
    task.execute_after = after;
    task.execute_after_cmd = QStringLiteral("<-date>");
    const qint64 id = run.addScheduledCopyTask(task);
    QVERIFY(id > 0);

    // Begun before the program, so its command line is watched from its first moment.
    CommandLineWatch watch(password, {"rendal-before-prog", "rendal-after-prog", QByteArray(RENDAL_PROGRAM)});
    QVERIFY(run.start(false));
    // Each script is released only after the watch has seen it, so the scan can't miss it however
    // quickly the copy goes.
    for (const QString& script : {before, after}) {
        const QByteArray name = QFileInfo(script).completeBaseName().toUtf8();
        QTRY_VERIFY2_WITH_TIMEOUT(watch.seen().contains(name), qPrintable(run.errorOutput()),
                                  ProgramRun::startTimeoutMs);
        QVERIFY(TestSupport::writeFile(script + QStringLiteral(".go"), QByteArray()));
    }
    QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(after + QStringLiteral(".args")), qPrintable(run.errorOutput()),
                              ProgramRun::startTimeoutMs);
    // The run stores its status and its log together once its program after the copy has ended.
    QTRY_VERIFY2_WITH_TIMEOUT(run.liveStatus(id).startsWith(QStringLiteral("Завершено")),
                              qPrintable(run.liveStatus(id) + run.errorOutput()), ProgramRun::startTimeoutMs);
    // The program ends before the watch does, so its shutdown is scanned as well.
    QVERIFY2(run.stop(), qPrintable(run.errorOutput()));
    watch.stop();
    QCOMPARE(watch.leaks(), QByteArrayList());
    // Names are recorded once each, so three means that every watched name was seen. An empty leak
    // list proves something only together with this.
    QVERIFY2(watch.seen().size() == 3, watch.seen().join(' ').constData());

    const QString log = run.storedLog(id);
    // A run the stop cut short may have stored an empty log over the full one, so only its absence of the secret
    // counts.
    QVERIFY(!log.startsWith(QLatin1Char('<')));
    QVERIFY(!log.contains(QString::fromUtf8(password)));
    QVERIFY(!run.errorOutput().contains(QString::fromUtf8(password)));
    QVERIFY(!TestSupport::readFile(before + QStringLiteral(".args")).contains(password));
}

void TestSecrets::passwordOnNoCommandLineOfServerMaintenance()
{
    QString password;
    const QString missing = TestSupport::serverMissing(&password);
    if (!missing.isEmpty()) {
        // Where the server is required its absence is a failure; elsewhere the test is skipped.
        if (TestSupport::serverRequired())
            QFAIL(qPrintable(missing));
        QSKIP(qPrintable(missing));
    }
    TestSupport::DataHome home;
    QVERIFY(TestSupport::installAppData(home.dataFolder()));
    const QString host = QStringLiteral("127.0.0.1");
    QString path;
    struct Remove
    {
        // A reference, because the path is still empty here and is filled in by the creation
        // below. The file is then removed on an early return as well.
        const QString& path;
        ~Remove() { QFile::remove(path); }
    } removeAfter{path};
    const QString created = TestSupport::makeServerTestDatabase(host, QStringLiteral("rendal-secrets"), &path);
    QVERIFY2(created.isEmpty(), qPrintable(created));

    TestClock clock(QDateTime(QDate(2026, 12, 21), QTime(10, 11, 12)));
    const ConnectionSettings connection{host, path, QStringLiteral("SYSDBA"), password};
    CommandLineWatch watch(password.toUtf8(), {"gbak", "gfix"});
    {
        // The block destroys the tools while the watch is still running, so their whole lifetime
        // is covered.
        DatabaseMaintenance tools(home.dataFolder(), connection, clock);
        const MaintenanceMessage backup = tools.backup({});
        QVERIFY2(backup.kind == MaintenanceMessage::Kind::Information, qPrintable(backup.text));
        QVERIFY(!backup.text.contains(password));
        const QList<MaintenanceMessage> restored
            = tools.restore(tools.backupFolder() + QLatin1Char('/') + tools.backupFileName());
        QVERIFY(!restored.isEmpty());
        for (const MaintenanceMessage& m : restored)
            QVERIFY(!m.text.contains(password));
        QVERIFY2(!TestSupport::readFile(tools.logPath()).contains(password.toUtf8()), "the tools' log holds it");
    }
    watch.stop();
    QCOMPARE(watch.leaks(), QByteArrayList());
    // Both gbak and gfix must have been caught running, or the empty leak list would say nothing
    // about them.
    QVERIFY2(watch.seen().size() == 2, watch.seen().join(' ').constData());
}

QTEST_GUILESS_MAIN(TestSecrets)
#include "TestSecrets.moc"
