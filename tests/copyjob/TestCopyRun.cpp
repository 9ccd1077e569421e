#include <QtTest>
class TestCopyRun : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TestCopyRun)
#include "TestCopyRun.moc"
