// The event viewer's remembered geometry in size_err.dat of a fresh data folder.
#include "TestSupport.h"
#include "eventlog/get_my_status.h"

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
        QRandomGenerator random(file.size());
        QByteArray bytes(geometry.size() + 200, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random.bounded(256));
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

QTEST_MAIN(TestEventViewer)
#include "TestEventViewer.moc"
