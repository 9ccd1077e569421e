// A copy task whose destination is "/" (or a name that leads there) with clearing on. The job runs chrooted into
// a throwaway root: a tmpfs mounted in a mount namespace of its own, holding a copy of what the job needs, so that
// even a failing guard could only ever clear that tmpfs, never this machine's root.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

const char* const guardLine = "Задание Проба. Выбрана очистка системного диска C:! Задание остановлена! ";
const char* const treeMark = "=== tree";

// The shell script run under `unshare --mount`: builds the root, lists it, runs the probe inside it with
// `destination`, and lists it again.
QString rootScript(const QString& root, const QString& source, const QString& destination)
{
    return QStringLiteral(R"(set -e
R='%1'
mount -t tmpfs -o size=512m,mode=0755 rendal-throwaway-root "$R"
mkdir -p "$R/lib/x86_64-linux-gnu" "$R/lib64" "$R/probe" "$R/src" "$R/keep/deep" "$R/proc" "$R/tmp"
ldd '%2' | awk '/=>/ && $3 ~ /^\// {print $3} /^\t\/lib64/ {print $1}' | while read -r lib; do
    case "$lib" in
    */ld-linux*) cp -L "$lib" "$R/lib64/" ;;
    *) cp -L "$lib" "$R/lib/x86_64-linux-gnu/" ;;
    esac
done
cp '%2' "$R/probe/probe"
echo source > "$R/src/a.txt"
echo kept > "$R/keep/deep/b.txt"
echo kept > "$R/top.txt"
ln -s / "$R/rootlink"
ln -s ../.. "$R/keep/deep/up"
mount -t proc proc "$R/proc"
list() { (cd "$R" && find . -path ./proc -prune -o -print | LC_ALL=C sort); }
list > "$R/../before.txt"
LC_ALL=C.UTF-8 LD_LIBRARY_PATH=/lib/x86_64-linux-gnu chroot "$R" /probe/probe run-clear '%5' '%3'
echo '%4'
list | diff "$R/../before.txt" - && echo same
umount "$R/proc"
)")
        .arg(root, QStringLiteral(RENDAL_COPYJOB_PROBE), destination, QLatin1String(treeMark), source);
}

} // namespace

class TestRootDestination : public QObject
{
    Q_OBJECT

private slots:
    void rootIsNeverCleared_data();
    void rootIsNeverCleared();
};

void TestRootDestination::rootIsNeverCleared_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("source"); // empty: a task without sources, which reaches the clearing itself
    const QStringList destinations{QStringLiteral("/"),
                                   QStringLiteral("//"),
                                   QStringLiteral("/keep/.."),
                                   QStringLiteral("/rootlink"),
                                   QStringLiteral("/rootlink/"),
                                   QStringLiteral("/keep/deep/up"),
                                   QStringLiteral("/proc/self/root")};
    for (const QString& d : destinations) {
        // Every source lies inside "/": the job ends at its nesting check, before any clearing.
        QTest::newRow(qPrintable(d + QStringLiteral(", with a source"))) << d << QStringLiteral("/src/a.txt");
        QTest::newRow(qPrintable(d + QStringLiteral(", no source"))) << d << QString();
    }
}

void TestRootDestination::rootIsNeverCleared()
{
    QFETCH(QString, destination);
    QFETCH(QString, source);
    if (::geteuid() != 0)
        QSKIP("a mount namespace and chroot need root");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.filePath(QStringLiteral("root"));
    QVERIFY(QDir().mkpath(root));

    QProcess shell;
    shell.start(QStringLiteral("unshare"),
                {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                 QStringLiteral("sh"), QStringLiteral("-c"), rootScript(root, source, destination)});
    QVERIFY(shell.waitForFinished(60000));
    const QString out = QString::fromUtf8(shell.readAllStandardOutput());
    const QString err = QString::fromUtf8(shell.readAllStandardError());
    QVERIFY2(shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0, qPrintable(out + err));
    // Nothing of the namespace is left on this side.
    QCOMPARE(QDir(root).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());

    const QStringList parts = out.split(QLatin1String(treeMark));
    QCOMPARE(parts.size(), 2);
    const QStringList lines = parts.first().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (source.isEmpty()) {
        QVERIFY2(lines.contains(QString::fromUtf8(guardLine)), qPrintable(out));
    } else {
        bool refused = false;
        for (const QString& line : lines)
            refused = refused
                || line.startsWith(
                    QStringLiteral("Задание Проба. Адресатом каталогов источника или приемника задан его "
                                   "же подкаталог /src/a.txt -> "));
        QVERIFY2(refused, qPrintable(out));
    }
    // The job stopped there: nothing was removed, nothing was copied.
    QCOMPARE(parts.last().trimmed(), QStringLiteral("same"));
    QVERIFY2(!out.contains(QStringLiteral("Копирование")), qPrintable(out));
}

QTEST_GUILESS_MAIN(TestRootDestination)
#include "TestRootDestination.moc"
