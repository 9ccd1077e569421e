#include "mainwindow/ConsoleWriter.h"

#include <QSignalSpy>
#include <QTextBlock>
#include <QTextBrowser>
#include <QtTest>

// The console pane's batches: lines keep their order, a flood is laid out a bounded slice at a time, and only the
// newest lines the pane keeps are ever laid out.
class TestConsoleWriter : public QObject
{
    Q_OBJECT

private slots:
    void floodIsTakenInSlicesInOrder_data();
    void floodIsTakenInSlicesInOrder();
    void flushTakesEverything();
    void timerTakesTheRestWithoutBeingAsked();
};

namespace {

QString lines(int first, int count)
{
    QString text;
    for (int i = first; i < first + count; ++i)
        text += QStringLiteral("строка %1\n").arg(i);
    return text;
}

// The pane's lines, without the empty block the last line feed opens.
QStringList shown(QTextBrowser& pane)
{
    QStringList result = pane.toPlainText().split(QLatin1Char('\n'));
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

} // namespace

void TestConsoleWriter::floodIsTakenInSlicesInOrder_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("kept");
    QTest::newRow("less than a slice") << 100 << 10000;
    QTest::newRow("several slices") << 5000 << 10000;
    // More than the pane keeps: the oldest are left out before anything is laid out.
    QTest::newRow("more than the pane keeps") << 7000 << 3000;
}

void TestConsoleWriter::floodIsTakenInSlicesInOrder()
{
    QFETCH(int, count);
    QFETCH(int, kept);
    QTextBrowser pane;
    ConsoleWriter writer(&pane, kept);
    pane.setPlainText(QStringLiteral("до\n"));
    // Written in pieces, as jobs send them, one of them two lines at once.
    writer.write(lines(0, 2));
    for (int i = 2; i < count; ++i)
        writer.write(lines(i, 1));
    const int expected = std::min(count, kept);
    int rounds = 0;
    while (writer.hasPending()) {
        const int before = shown(pane).size();
        writer.flushSome();
        ++rounds;
        const int added = shown(pane).size() - before;
        QVERIFY2(added <= ConsoleWriter::linesPerRound, qPrintable(QString::number(added)));
        QVERIFY(rounds <= expected / ConsoleWriter::linesPerRound + 1);
    }
    QStringList wanted;
    if (count <= kept)
        wanted << QStringLiteral("до");
    for (int i = count - expected; i < count; ++i)
        wanted << QStringLiteral("строка %1").arg(i);
    QCOMPARE(shown(pane), wanted);
    QCOMPARE(rounds, (expected + ConsoleWriter::linesPerRound - 1) / ConsoleWriter::linesPerRound);
}

void TestConsoleWriter::flushTakesEverything()
{
    QTextBrowser pane;
    ConsoleWriter writer(&pane, 10000);
    writer.write(lines(0, 4500));
    writer.write(QStringLiteral("без перевода строки"));
    writer.flush();
    QVERIFY(!writer.hasPending());
    const QStringList text = shown(pane);
    QCOMPARE(text.size(), 4501);
    QCOMPARE(text.last(), QStringLiteral("без перевода строки"));
}

void TestConsoleWriter::timerTakesTheRestWithoutBeingAsked()
{
    QTextBrowser pane;
    ConsoleWriter writer(&pane, 10000);
    writer.write(lines(0, 2 * ConsoleWriter::linesPerRound + 10));
    QTRY_VERIFY(!writer.hasPending());
    QCOMPARE(shown(pane).size(), 2 * ConsoleWriter::linesPerRound + 10);
    QCOMPARE(shown(pane).last(), QStringLiteral("строка %1").arg(2 * ConsoleWriter::linesPerRound + 9));
}

QTEST_MAIN(TestConsoleWriter)
#include "TestConsoleWriter.moc"
