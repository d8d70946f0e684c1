/*
 * Checks that KeepAwake turns repeated acquire and release calls into one backend acquire and one
 * backend release per held period, and that destroying it releases what it still holds. A counting
 * backend is injected through the testing factory. cleanup clears the factory after each test, so
 * the second test runs against the default system backend.
 */
#include "KeepAwake.h"

#include <QtTest>

namespace {
struct Counts
{
    int acquired = 0;
    int released = 0;
};

class CountingBackend final : public KeepAwake::Backend
{
public:
    explicit CountingBackend(Counts *counts) : m_counts(counts) {}
    void acquire() override { ++m_counts->acquired; }
    void release() override { ++m_counts->released; }

private:
    // Not owned: it points at the test's Counts, which outlives every KeepAwake made in its block.
    Counts *m_counts;
};
} // namespace

class TestKeepAwake : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { KeepAwake::setBackendFactoryForTesting({}); }

    void requestsPairUp()
    {
        Counts counts;
        KeepAwake::setBackendFactoryForTesting([&counts] { return std::make_unique<CountingBackend>(&counts); });
        {
            KeepAwake awake;
            awake.release(); // nothing held yet
            QCOMPARE(counts.released, 0);
            awake.acquire();
            awake.acquire();
            QVERIFY(awake.isHeld());
            QCOMPARE(counts.acquired, 1);
            awake.release();
            awake.release();
            QCOMPARE(counts.released, 1);
            awake.acquire();
        } // destruction releases what is still held
        QCOMPARE(counts.acquired, 2);
        QCOMPARE(counts.released, 2);
    }

    void systemBackendIsHarmlessWithoutBus()
    {
        // With or without a system bus here, taking and dropping the inhibitor
        // must neither fail nor block.
        KeepAwake awake;
        awake.acquire();
        QVERIFY(awake.isHeld());
        awake.release();
        QVERIFY(!awake.isHeld());
    }
};

QTEST_GUILESS_MAIN(TestKeepAwake)
#include "tst_keepawake.moc"
