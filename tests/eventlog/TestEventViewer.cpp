// The event viewer's remembered geometry in size_err.dat of a fresh data folder.
#include "TestSupport.h"
#include "eventlog/LogLineView.h"
#include "eventlog/LogLines.h"
#include "eventlog/get_my_status.h"

#include <QListWidget>
#include <QScrollBar>

#include <QDir>
#include <QRandomGenerator>
#include <QtTest>

class TestEventViewer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void geometryFile_data();
    void geometryFile();
    void logLinesAsMeasuredOneByOne();

private:
    std::unique_ptr<TestSupport::DataHome> m_home;
};

void TestEventViewer::init()
{
    m_home = std::make_unique<TestSupport::DataHome>();
    QVERIFY(m_home->isValid());
    QVERIFY(QDir().mkpath(m_home->dataFolder()));
}

void TestEventViewer::cleanup()
{
    m_home.reset();
}

void TestEventViewer::geometryFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    const QSize form(651, 371);
    const QSize saved(480, 260);
    QTest::newRow("missing") << QStringLiteral("missing") << form;
    QTest::newRow("empty") << QStringLiteral("empty") << form;
    QTest::newRow("length zero") << QStringLiteral("zero") << form;
    // Qt would make a dialog of one pixel from the part that can be read.
    QTest::newRow("length beyond the end") << QStringLiteral("short") << form;
    QTest::newRow("saved, with bytes after it") << QStringLiteral("trailing") << saved;
    QTest::newRow("random bytes") << QStringLiteral("random") << form;
    QTest::newRow("the saved length, random bytes in it") << QStringLiteral("random geometry") << form;
}

void TestEventViewer::geometryFile()
{
    QFETCH(QString, file);
    QFETCH(QSize, size);
    const QString path = m_home->dataFolder() + QStringLiteral("/size_err.dat");
    QByteArray geometry;
    {
        get_my_status viewer;
        QCOMPARE(viewer.size(), QSize(651, 371));
        viewer.show();
        viewer.resize(480, 260);
        viewer.close();
        geometry = TestSupport::readFile(path).mid(1);
    }
    QVERIFY(geometry.size() > 10);
    if (file == QLatin1String("missing"))
        QVERIFY(QFile::remove(path));
    else if (file == QLatin1String("empty"))
        QVERIFY(TestSupport::writeFile(path, QByteArray()));
    else if (file == QLatin1String("zero"))
        QVERIFY(TestSupport::writeFile(path, QByteArray(1, '\0') + geometry));
    else if (file.startsWith(QLatin1String("random"))) {
        QByteArray bytes = TestSupport::randomBytes(quint32(file.size()), geometry.size() + 200);
        if (file == QLatin1String("random geometry"))
            bytes[0] = char(geometry.size());
        QVERIFY(TestSupport::writeFile(path, bytes));
    } else if (file == QLatin1String("short"))
        QVERIFY(TestSupport::writeFile(path, QByteArray(1, char(geometry.size() + 40)) + geometry.left(20)));
    else
        QVERIFY(TestSupport::writeFile(path, QByteArray(1, char(geometry.size())) + geometry + "rest of the file"));
    get_my_status again;
    QCOMPARE(again.size(), size);
}

void TestEventViewer::logLinesAsMeasuredOneByOne()
{
    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("Копирование /home/user/Документы/%1.odt в /mnt/backup/Документы").arg(i);
    lines[137] += QStringLiteral("/очень/длинный/путь/к/файлу/WWW/шире/всех/прочих/строк/журнала");
    lines[200] = QString();
    LogLineView shown;
    QListWidget reference;
    for (QAbstractItemView* list :
         {static_cast<QAbstractItemView*>(&shown), static_cast<QAbstractItemView*>(&reference)}) {
        list->resize(400, 300);
        list->show();
        QVERIFY(QTest::qWaitForWindowExposed(list));
    }
    shown.setLines({QStringLiteral("из прошлого открытия")});
    LogLines::show(&shown, lines);
    reference.addItems(lines);
    QCoreApplication::processEvents();

    QCOMPARE(shown.count(), lines.size());
    for (int i : {0, 137, 200, 299})
        QCOMPARE(shown.rowText(i), lines.at(i));
    // Every item where measuring each one puts it, and as high.
    for (int i = 0; i < lines.size(); ++i) {
        const QRect a = shown.visualRect(shown.model()->index(i, 0));
        const QRect b = reference.visualRect(reference.model()->index(i, 0));
        QCOMPARE(a.top(), b.top());
        QCOMPARE(a.height(), b.height());
    }
    // The end of the longest line can be scrolled to, with hardly any room beyond it.
    const int needed = reference.horizontalScrollBar()->maximum();
    QVERIFY(needed > 0);
    QVERIFY2(shown.horizontalScrollBar()->maximum() >= needed,
             qPrintable(QStringLiteral("%1 < %2").arg(shown.horizontalScrollBar()->maximum()).arg(needed)));
    QVERIFY2(shown.horizontalScrollBar()->maximum() <= needed + needed / 20 + 4,
             qPrintable(QString::number(shown.horizontalScrollBar()->maximum())));

    // The next log's lines are measured anew.
    LogLines::show(&shown, {QStringLiteral("а"), QStringLiteral("б")});
    QCoreApplication::processEvents();
    QCOMPARE(shown.count(), 2);
    QCOMPARE(shown.horizontalScrollBar()->maximum(), 0);
}

QTEST_MAIN(TestEventViewer)
#include "TestEventViewer.moc"
