/*
 * Records the engine commands as {name, args} maps in the same way as the backend fake. reset puts
 * every writable counter back to its starting value and empties the recorded calls.
 */
#include "FakeEngine.h"

FakeEngine::FakeEngine(QObject *parent)
    : QObject(parent)
{
}

void FakeEngine::record(const QString &name, const QVariantList &args)
{
    m_calls.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("args"), args}});
    emit callsChanged();
}

void FakeEngine::compressAll()
{
    record(QStringLiteral("compressAll"), {});
}

void FakeEngine::compressIndices(const QList<int> &indices)
{
    QVariantList rows;
    for (int row : indices)
        rows.append(row);
    // The rows are wrapped as one argument, so compressIndices([2, 5]) is recorded with args [[2,
    // 5]].
    record(QStringLiteral("compressIndices"), QVariantList{QVariant(rows)});
}

void FakeEngine::cancel()
{
    record(QStringLiteral("cancel"), {});
}

void FakeEngine::reset()
{
    m_running = false;
    m_processedCount = 0;
    m_totalOriginalSize = 0;
    m_totalCompressedSize = 0;
    m_totalSavingsPercent = 0;
    m_batchTotal = 0;
    m_succeededCount = 0;
    m_failedCount = 0;
    // -1 is the same starting value as the field initialiser.
    m_etaSeconds = -1;
    m_bestSavedPercent = 0;
    m_lifetimeSavedBytes = 0;
    // All three state signals are emitted unconditionally, so every binding re-reads the zeroed
    // values even when nothing changed.
    emit runningChanged();
    emit progressChanged();
    emit etaChanged();
    // Resetting also drops the recorded calls, which adds a callsChanged emission after the state
    // signals.
    clearCalls();
}

void FakeEngine::clearCalls()
{
    m_calls.clear();
    emit callsChanged();
}
