// The designer forms as the build's uic compiles them.
#include <QDir>
#include <QProcess>
#include <QtTest>

class TestForms : public QObject
{
    Q_OBJECT

private slots:
    void compilesWithoutWarnings_data();
    void compilesWithoutWarnings();
};

void TestForms::compilesWithoutWarnings_data()
{
    QTest::addColumn<QString>("form");
    const QDir forms(QStringLiteral(RENDAL_SOURCE_DIR "/forms"));
    const QStringList names = forms.entryList({QStringLiteral("*.ui")}, QDir::Files, QDir::Name);
    QVERIFY(!names.isEmpty());
    for (const QString& name : names)
        QTest::newRow(qPrintable(name)) << forms.filePath(name);
}

void TestForms::compilesWithoutWarnings()
{
    // A name used twice is renamed by uic in the generated code alone, so the form and the code name different
    // objects; uic says so in a warning.
    QFETCH(QString, form);
    QProcess uic;
    uic.start(QStringLiteral(RENDAL_UIC), {form});
    QVERIFY2(uic.waitForFinished(60000), qPrintable(uic.errorString()));
    const QString warnings = QString::fromLocal8Bit(uic.readAllStandardError());
    QCOMPARE(uic.exitStatus(), QProcess::NormalExit);
    QCOMPARE(uic.exitCode(), 0);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings));
    QVERIFY(uic.readAllStandardOutput().contains("setupUi"));
}

QTEST_GUILESS_MAIN(TestForms)
#include "TestForms.moc"
