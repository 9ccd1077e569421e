// Where a running job is, as the task table's tooltip and the status bar line tell it: the texts, the speed over
// the last seconds, and a real copy job held at a known point by a slow reader of its activity.
#include "CopyJobFixture.h"

#include "core/ActivityText.h"
#include "core/TaskTableModel.h"
#include "job/TransferRate.h"
#include "mainwindow/ActivityStatusLine.h"
#include "platform/Clock.h"
#include "scheduler/ProgressRelay.h"

#include <QLabel>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <condition_variable>
#include <mutex>

using namespace CopyJobFixture;

namespace {

// Hands every activity on to the relay and holds the job's thread once it told `holdAt` bytes done, until released:
// the job then stands still at a point the test knows.
class SlowReader : public ActivitySink
{
public:
    SlowReader(ProgressRelay& relay, qint64 holdAt)
        : m_relay(relay)
        , m_holdAt(holdAt)
    {
    }
    void postActivity(const JobActivity& activity) override
    {
        m_relay.postActivity(activity);
        std::unique_lock<std::mutex> lock(m_lock);
        if (activity.bytesDone >= m_holdAt && !m_released) {
            m_held = true;
            m_wake.wait(lock, [this] { return m_released; });
        }
    }
    bool held()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_held;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_released = true;
        m_wake.notify_all();
    }

private:
    ProgressRelay& m_relay;
    qint64 m_holdAt;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_held = false;
    bool m_released = false;
};

TaskListContent oneTask(qint64 taskId)
{
    TaskListContent content;
    content.columns = 6;
    TaskListRow row;
    row.cells = {taskId, QStringLiteral("Тест"), QString(), 0, 1, 1};
    content.rows = {row};
    return content;
}

// Steps a fixed amount at every reading of its monotonic time.
class SteppingClock : public Clock
{
public:
    explicit SteppingClock(qint64 stepMs)
        : m_step(stepMs)
    {
    }
    qint64 monotonicMs() const override { return m_now += m_step; }

private:
    qint64 m_step;
    mutable qint64 m_now = 0;
};

} // namespace

class TestLiveProgress : public QObject
{
    Q_OBJECT

private slots:
    void toolTipText_data();
    void toolTipText();
    void speedOverTheLastSeconds();
    void relayHandsOnAtMostFiveTimesASecond();
    void tooltipFollowsAHeldCopyJob();
};

void TestLiveProgress::toolTipText_data()
{
    QTest::addColumn<qint64>("filesTotal");
    QTest::addColumn<qint64>("speed");
    QTest::addColumn<qint64>("left");
    QTest::addColumn<QString>("text");

    QTest::newRow("speed not known yet") << qint64(
        -1) << qint64(-1) << qint64(-1) << QStringLiteral("Файл: /дом/a.txt\nФайлов: 12\nОбработано: 1,5 МБ из 3,0 МБ");
    QTest::newRow("speed and time left")
        << qint64(40) << qint64(3 << 20) << qint64(67)
        << QStringLiteral("Файл: /дом/a.txt\nФайлов: 12 из 40\nОбработано: 1,5 МБ из 3,0 МБ\nСкорость: 3,0 МБ/с\n"
                          "Осталось: 1 мин. 07 сек.");
}

void TestLiveProgress::toolTipText()
{
    QFETCH(qint64, filesTotal);
    QFETCH(qint64, speed);
    QFETCH(qint64, left);
    QFETCH(QString, text);
    JobActivity a;
    a.taskId = 7;
    a.currentFile = QStringLiteral("/дом/a.txt");
    a.filesDone = 12;
    a.filesTotal = filesTotal;
    a.bytesDone = 3 << 19;
    a.bytesTotal = 3 << 20;
    a.bytesPerSecond = speed;
    a.secondsLeft = left;
    QCOMPARE(ActivityText::toolTip(a), text);
    QVERIFY(ActivityText::statusLine(QStringLiteral("Копия"), a)
                .startsWith(QStringLiteral("Копия: /дом/a.txt — файлов 12")));
    JobActivity script;
    script.consoleLine = QStringLiteral("шаг 3");
    QCOMPARE(ActivityText::toolTip(script), QStringLiteral("Последняя строка: шаг 3"));
    QCOMPARE(ActivityText::statusLine(QStringLiteral("Скрипт"), script), QStringLiteral("Скрипт: шаг 3"));
}

void TestLiveProgress::speedOverTheLastSeconds()
{
    TransferRate rate;
    rate.add(0, 0);
    QCOMPARE(rate.bytesPerSecond(), qint64(-1));
    // A slow start, then 1 MB a second for six seconds: only the last five count.
    rate.add(1000, 1000);
    for (int second = 2; second <= 7; ++second)
        rate.add(second * 1000, 1000 + qint64(second - 1) * 1000000);
    QCOMPARE(rate.bytesPerSecond(), qint64(1000000));
    QCOMPARE(rate.secondsLeft(6001000 + 3000000), qint64(3));
    QCOMPARE(rate.secondsLeft(0), qint64(-1));
}

void TestLiveProgress::relayHandsOnAtMostFiveTimesASecond()
{
    ProgressRelay relay;
    SteppingClock clock(250);
    relay.setClock(&clock);
    QSignalSpy delivered(&relay, &ProgressRelay::activity);
    QElapsedTimer since;
    since.start();
    JobActivity a;
    a.taskId = 3;
    for (int i = 1; i <= 1000; ++i) {
        a.bytesDone = i * 1000;
        relay.postActivity(a);
    }
    QTRY_COMPARE(delivered.size(), 1);
    // A thousand posts before the first delivery are one delivery, at least an interval after the first post.
    QVERIFY(since.elapsed() >= ProgressRelay::activityIntervalMs - 5);
    QCOMPARE(delivered.first().first().value<JobActivity>().bytesDone, qint64(1000000));
    a.bytesDone = 1250000;
    relay.postActivity(a);
    QTRY_COMPARE(delivered.size(), 2);
    // 250 000 bytes in the 250 ms the clock stepped: 1 MB a second.
    QCOMPARE(delivered.last().first().value<JobActivity>().bytesPerSecond, qint64(1000000));
}

void TestLiveProgress::tooltipFollowsAHeldCopyJob()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.path() + QStringLiteral("/src")));
    // Two chunks and a bit: the job is held after the first chunk.
    const QByteArray big(2 * ThreadCopy::chunkSize + 100, 'x');
    QVERIFY(writeFile(dir.path() + QStringLiteral("/src/big.bin"), big));
    // Two small files beside it, met before or after it as the listing has them: the total counts all three.
    QVERIFY(writeFile(dir.path() + QStringLiteral("/src/a.txt"), "a"));
    QVERIFY(writeFile(dir.path() + QStringLiteral("/src/b.txt"), "b"));

    TaskTableModel tasks;
    tasks.setContent(oneTask(42));
    ProgressRelay relay;
    QObject::connect(&relay, &ProgressRelay::activity, &tasks, &TaskTableModel::setActivity);
    QMainWindow window;
    QTableView table;
    table.setModel(&tasks);
    window.setCentralWidget(&table);
    ActivityStatusLine* line = ActivityStatusLine::attach(&window, &table, tasks);
    table.setCurrentIndex(tasks.index(0, TaskTableModel::NameColumn));

    SlowReader reader(relay, ThreadCopy::chunkSize);
    ThreadCopy job;
    job.setOptions(options([&](CopyJobOptions& o) {
        o.sourcefilesnames = QStringList{dir.path() + QStringLiteral("/src")};
        o.destdir = dir.path() + QStringLiteral("/dst");
    }));
    job.setActivitySink(&reader);
    job.start();
    QTRY_VERIFY(reader.held());
    // The row tells the file being written, what is done of the whole, and the status bar says the same.
    const QModelIndex percent = tasks.index(0, TaskTableModel::PercentColumn);
    const QString file = QStringLiteral("Файл: ") + dir.path() + QStringLiteral("/dst/big.bin");
    QTRY_VERIFY(tasks.data(percent, Qt::ToolTipRole).toString().contains(file));
    const QString tip = tasks.data(percent, Qt::ToolTipRole).toString();
    QVERIFY2(tip.contains(QStringLiteral("Обработано: 64,0 КБ из 128,1 КБ")), qPrintable(tip));
    QVERIFY2(tip.contains(QRegularExpression(QStringLiteral("Файлов: [0-2] из 3\\b"))), qPrintable(tip));
    QCOMPARE(tasks.data(tasks.index(0, TaskTableModel::StatusColumn), Qt::ToolTipRole).toString(), tip);
    QVERIFY2(line->label()->text().startsWith(QStringLiteral("Тест: ") + dir.path() + QStringLiteral("/dst/big.bin")),
             qPrintable(line->label()->text()));
    reader.release();
    QVERIFY(job.wait(60000));
    QTRY_VERIFY(tasks.data(percent, Qt::ToolTipRole).toString().contains(QStringLiteral("Обработано: 128,1 КБ")));
    // The end of the run takes the activity away.
    tasks.clearActivity(42);
    QVERIFY(tasks.data(percent, Qt::ToolTipRole).isNull());
    QCOMPARE(line->label()->text(), QString());
    QCOMPARE(readFile(dir.path() + QStringLiteral("/dst/big.bin")), big);
}

QTEST_MAIN(TestLiveProgress)
#include "TestLiveProgress.moc"
