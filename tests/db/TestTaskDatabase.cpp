#include <QtTest>
class TestTaskDatabase : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TestTaskDatabase)
#include "TestTaskDatabase.moc"
