#include <QtTest>
class TestTaskExchange : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TestTaskExchange)
#include "TestTaskExchange.moc"
