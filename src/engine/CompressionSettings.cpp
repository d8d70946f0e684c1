/*
 * Implements the setters of the compression options. Each one first brings its input into range
 * where a range applies, then passes it to a shared helper. The helper writes the field and emits
 * the matching change signal only when the stored value really differs. Because the comparison
 * uses the clamped value, two calls of setQuality(150) in a row emit once and then stay silent.
 */
#include "CompressionSettings.h"

#include <algorithm>

CompressionSettings::CompressionSettings(QObject *parent)
    : QObject(parent)
{
}

namespace {

// Stores the value and emits only when it changed.
template <typename T, typename Signal>
void assign(CompressionSettings *self, T &field, T value, Signal signal)
{
    // The comparison uses the already normalized value, so a setter given an out-of-range value
    // that clamps to the current one emits nothing.
    if (field == value)
        return;
    // The field is written before the signal, so a receiver that calls the getter sees the new
    // value.
    field = value;
    // The signal is called through the member pointer; the emit keyword expands to nothing.
    emit (self->*signal)();
}

} // namespace

void CompressionSettings::setOutputFormat(OutputFormat format)
{
    assign(this, m_outputFormat, format, &CompressionSettings::outputFormatChanged);
}

void CompressionSettings::setCompressionMode(CompressionMode mode)
{
    assign(this, m_compressionMode, mode, &CompressionSettings::compressionModeChanged);
}

void CompressionSettings::setQuality(int quality)
{
    // For example, 0 is stored as 1 and 150 as 100.
    assign(this, m_quality, std::clamp(quality, 1, 100), &CompressionSettings::qualityChanged);
}

void CompressionSettings::setTargetFileSize(qint64 bytes)
{
    // Zero or a negative byte count is stored as 1.
    assign(this, m_targetFileSize, std::max<qint64>(bytes, 1), &CompressionSettings::targetFileSizeChanged);
}

void CompressionSettings::setTargetSizeUnit(int unit)
{
    assign(this, m_targetSizeUnit, unit, &CompressionSettings::targetSizeUnitChanged);
}

void CompressionSettings::setTargetPercent(int percent)
{
    // For example, 100 is stored as 99 and 0 as 1.
    assign(this, m_targetPercent, std::clamp(percent, 1, 99), &CompressionSettings::targetPercentChanged);
}

void CompressionSettings::setKeepMetadata(bool on)
{
    assign(this, m_keepMetadata, on, &CompressionSettings::keepMetadataChanged);
}

void CompressionSettings::setKeepDateTime(bool on)
{
    assign(this, m_keepDateTime, on, &CompressionSettings::keepDateTimeChanged);
}

void CompressionSettings::setKeepCamera(bool on)
{
    assign(this, m_keepCamera, on, &CompressionSettings::keepCameraChanged);
}

void CompressionSettings::setKeepGPS(bool on)
{
    assign(this, m_keepGPS, on, &CompressionSettings::keepGPSChanged);
}

void CompressionSettings::setKeepCopyright(bool on)
{
    assign(this, m_keepCopyright, on, &CompressionSettings::keepCopyrightChanged);
}

void CompressionSettings::setOptimizationLevel(int level)
{
    // For example, 5 is stored as 3 and -1 as 0.
    assign(this, m_optimizationLevel, std::clamp(level, 0, 3), &CompressionSettings::optimizationLevelChanged);
}

void CompressionSettings::setStripColorProfiles(bool on)
{
    assign(this, m_stripColorProfiles, on, &CompressionSettings::stripColorProfilesChanged);
}
