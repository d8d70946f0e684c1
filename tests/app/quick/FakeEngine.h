/*
 * Declares the engine fake. Its counters are MEMBER properties, so QML tests write them straight
 * into the fields, and the generated setter emits the declared NOTIFY signal when a value changes.
 * Most counters share progressChanged, so writing any one of them re-evaluates every binding on
 * any progress counter. Only running and etaSeconds have signals of their own. The commands only
 * record; they never change the running state or the counters, which the tests set themselves.
 */
#pragma once

#include <QList>
#include <QObject>
#include <QVariant>

// Stands in for the compression engine under the name "compressionEngine":
// its counters are writable by the tests and its commands are recorded.
class FakeEngine : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool running MEMBER m_running NOTIFY runningChanged)
    Q_PROPERTY(int processedCount MEMBER m_processedCount NOTIFY progressChanged)
    Q_PROPERTY(qlonglong totalOriginalSize MEMBER m_totalOriginalSize NOTIFY progressChanged)
    Q_PROPERTY(qlonglong totalCompressedSize MEMBER m_totalCompressedSize NOTIFY progressChanged)
    Q_PROPERTY(double totalSavingsPercent MEMBER m_totalSavingsPercent NOTIFY progressChanged)
    Q_PROPERTY(int batchTotal MEMBER m_batchTotal NOTIFY progressChanged)
    Q_PROPERTY(int succeededCount MEMBER m_succeededCount NOTIFY progressChanged)
    Q_PROPERTY(int failedCount MEMBER m_failedCount NOTIFY progressChanged)
    Q_PROPERTY(int etaSeconds MEMBER m_etaSeconds NOTIFY etaChanged)
    Q_PROPERTY(double bestSavedPercent MEMBER m_bestSavedPercent NOTIFY progressChanged)
    Q_PROPERTY(qlonglong lifetimeSavedBytes MEMBER m_lifetimeSavedBytes NOTIFY progressChanged)
    // Test side: the recorded commands, oldest first, as {name, args}.
    Q_PROPERTY(QVariantList calls READ calls NOTIFY callsChanged)

public:
    explicit FakeEngine(QObject *parent = nullptr);

    QVariantList calls() const { return m_calls; }

    // None of the three commands touches running or the counters; each one only appends to the
    // recorded calls.
    Q_INVOKABLE void compressAll();
    Q_INVOKABLE void compressIndices(const QList<int> &indices);
    Q_INVOKABLE void cancel();

    // Test side: zero counters, not running, no calls.
    Q_INVOKABLE void reset();
    // Empties only the recorded calls and leaves the counters as they are.
    Q_INVOKABLE void clearCalls();

signals:
    void runningChanged();
    void progressChanged();
    void etaChanged();
    // Declared for the QML to connect to, but never emitted by this C++ code.
    void finished();
    void callsChanged();

private:
    void record(const QString &name, const QVariantList &args);

    bool m_running = false;
    int m_processedCount = 0;
    qlonglong m_totalOriginalSize = 0;
    qlonglong m_totalCompressedSize = 0;
    double m_totalSavingsPercent = 0;
    int m_batchTotal = 0;
    int m_succeededCount = 0;
    int m_failedCount = 0;
    // -1 is the starting value of the estimate, and reset returns to it.
    int m_etaSeconds = -1;
    double m_bestSavedPercent = 0;
    qlonglong m_lifetimeSavedBytes = 0;
    QVariantList m_calls;
};
