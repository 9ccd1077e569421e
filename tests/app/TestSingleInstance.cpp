/*
 * Checks how the program chooses the folder for its single-start socket when XDG_RUNTIME_DIR is
 * not set. For each case init() points TMPDIR at a fresh folder, the test puts something in the
 * place of the program's own folder, and socketPath() must either use it or refuse it with an
 * error. A refusal must also reach claim(), which reports the same error. The environment belongs
 * to the whole process, so cleanup() puts the saved values back after each case.
 */
#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

// The folder of the single-start socket when the session gives no runtime folder (cron, su, ssh).
class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fallbackFolder_data();
    void fallbackFolder();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_oldTmp;
    QByteArray m_oldRuntime;
};

void TestSingleInstance::init()
{
    // Giving a folder to another user with chown needs root.
    if (::getuid() != 0)
        QSKIP("the folders of another user can only be made as root");
    // Made before TMPDIR is changed, so it lies in the real temporary folder.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_oldTmp = qgetenv("TMPDIR");
    m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(m_dir->path()));
    qunsetenv("XDG_RUNTIME_DIR");
    // Qt's own fallback, taken by another user, leaves the program to its own.
    const QString qtFolder = m_dir->path() + QStringLiteral("/runtime-root");
    QVERIFY(QDir().mkdir(qtFolder));
    QVERIFY(::chown(QFile::encodeName(qtFolder).constData(), 65534, 65534) == 0);
}

void TestSingleInstance::cleanup()
{
    qputenv("TMPDIR", m_oldTmp);
    // qgetenv() gives an empty result for an unset variable, so empty is taken as unset.
    if (m_oldRuntime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    m_dir.reset();
}

void TestSingleInstance::fallbackFolder_data()
{
    QTest::addColumn<QString>("present");
    QTest::addColumn<bool>("used");
    QTest::newRow("missing: made for the user alone") << QString() << true;
    QTest::newRow("the user's own, open to others: closed") << QStringLiteral("own 0777") << true;
    QTest::newRow("another user's folder: refused") << QStringLiteral("other 0700") << false;
    // The target belongs to the user, yet the link itself is enough for a refusal.
    QTest::newRow("a link to a folder of the user: refused") << QStringLiteral("link") << false;
    QTest::newRow("a file: refused") << QStringLiteral("file") << false;
}

void TestSingleInstance::fallbackFolder()
{
    QFETCH(QString, present);
    QFETCH(bool, used);
    const QString folder = m_dir->path() + QStringLiteral("/rendal-0");
    const QByteArray name = QFile::encodeName(folder);
    if (present.startsWith(QLatin1String("own")) || present.startsWith(QLatin1String("other"))) {
        QVERIFY(::mkdir(name.constData(), 0700) == 0);
        // The mode given to mkdir is reduced by the umask, so 0777 is reached only by a separate
        // chmod.
        QVERIFY(::chmod(name.constData(), present.endsWith(QLatin1String("0777")) ? 0777 : 0700) == 0);
        if (present.startsWith(QLatin1String("other")))
            QVERIFY(::chown(name.constData(), 65534, 65534) == 0);
    } else if (present == QLatin1String("link")) {
        QVERIFY(QDir().mkdir(m_dir->path() + QStringLiteral("/elsewhere")));
        QVERIFY(QFile::link(m_dir->path() + QStringLiteral("/elsewhere"), folder));
    } else if (present == QLatin1String("file")) {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QString error;
    const QString path = SingleInstance::socketPath(&error);
    if (used) {
        QCOMPARE(path, folder + QStringLiteral("/rendal.sock"));
        QCOMPARE(error, QString());
        struct stat st;
        // lstat does not follow links, so this describes the folder itself.
        QVERIFY(::lstat(name.constData(), &st) == 0);
        QVERIFY(S_ISDIR(st.st_mode));
        // The mask takes in the special bits too. For the folder made with 0777 this shows that
        // socketPath() closed it.
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        QCOMPARE(st.st_uid, uid_t(0));
    } else {
        QCOMPARE(path, QString());
        QVERIFY2(error.contains(folder), qPrintable(error));
        // A second start is then not found, but the program itself does not give up: claim says why and fails.
        SingleInstance instance;
        // Starts as true, so the false checked below has to come from claim().
        bool answered = true;
        QString claimError;
        QVERIFY(!instance.claim(&answered, &claimError));
        QVERIFY(!answered);
        QCOMPARE(claimError, error);
    }
}

QTEST_MAIN(TestSingleInstance)
#include "TestSingleInstance.moc"
