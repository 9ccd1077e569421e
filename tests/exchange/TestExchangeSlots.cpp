#include <QtTest>
class TestExchangeSlots : public QObject { Q_OBJECT };
QTEST_MAIN(TestExchangeSlots)
#include "TestExchangeSlots.moc"
