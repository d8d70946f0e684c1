/*
 * Persists the three settings objects in the "UserSettings" group of QSettings, one key per
 * property, with resize sizes under per-mode keys. restore reads each key with the object's
 * current value as the default, clamps enum-like values into range and applies them through the
 * setters. It then connects every change signal to save and saves once, so later edits are written
 * as they happen and the store holds every key after startup. Each restore call adds another set
 * of these connections.
 */
#include "Settings.h"

#include "CompressionSettings.h"
#include "OutputSettings.h"
#include "ResizeSettings.h"

#include <QSettings>

#include <algorithm>

namespace {

const QString kGroup = QStringLiteral("UserSettings");

QString sizeKey(int mode)
{
    // Example: mode 3 gives the key "resizeSize3".
    return QStringLiteral("resizeSize%1").arg(mode);
}

} // namespace

// Parented to this object, so the three children are deleted with it.
Settings::Settings(QObject *parent)
    : QObject(parent)
    , m_resize(new ResizeSettings(this))
    , m_output(new OutputSettings(this))
    , m_compression(new CompressionSettings(this))
{
}

void Settings::save()
{
    // A default QSettings uses the application's organization and name set on QCoreApplication.
    QSettings store;
    store.beginGroup(kGroup);
    const CompressionSettings &c = *m_compression;
    store.setValue(QStringLiteral("outputFormat"), int(c.outputFormat()));
    store.setValue(QStringLiteral("compressionMode"), int(c.compressionMode()));
    store.setValue(QStringLiteral("quality"), c.quality());
    store.setValue(QStringLiteral("targetFileSize"), c.targetFileSize());
    store.setValue(QStringLiteral("targetSizeUnit"), c.targetSizeUnit());
    store.setValue(QStringLiteral("targetPercent"), c.targetPercent());
    store.setValue(QStringLiteral("keepMetadata"), c.keepMetadata());
    store.setValue(QStringLiteral("keepDateTime"), c.keepDateTime());
    store.setValue(QStringLiteral("keepCamera"), c.keepCamera());
    store.setValue(QStringLiteral("keepGPS"), c.keepGPS());
    store.setValue(QStringLiteral("keepCopyright"), c.keepCopyright());
    store.setValue(QStringLiteral("optimizationLevel"), c.optimizationLevel());
    store.setValue(QStringLiteral("stripColorProfiles"), c.stripColorProfiles());

    store.setValue(QStringLiteral("resizeEnabled"), m_resize->enabled());
    // The chosen mode, not the property, so it survives while resizing is off.
    store.setValue(QStringLiteral("resizeMode"), int(m_resize->storedMode()));
    // Modes 1..5 only; Original has no size to store.
    for (int mode = ResizeSettings::Width; mode <= ResizeSettings::Percent; ++mode)
        store.setValue(sizeKey(mode), m_resize->sizeForMode(ResizeSettings::Mode(mode)));

    store.setValue(QStringLiteral("outputDir"), m_output->dirPath());
    store.setValue(QStringLiteral("convertToSourceFolder"), m_output->convertToSourceFolder());
    store.setValue(QStringLiteral("overwriteExisting"), m_output->overwriteExisting());
    store.setValue(QStringLiteral("keepFolderStructure"), m_output->keepFolderStructure());
    store.setValue(QStringLiteral("rootFolder"), m_output->rootFolder());
    store.endGroup();
}

void Settings::restore()
{
    {
        QSettings store;
        store.beginGroup(kGroup);
        auto readInt = [&store](const QString &key, int current) {
            // A missing key returns the current value; a value that does not convert yields 0.
            return store.value(key, current).toInt();
        };
        auto readBool = [&store](const QString &key, bool current) {
            return store.value(key, current).toBool();
        };

        CompressionSettings &c = *m_compression;
        // Clamped so an out-of-range stored number still maps into 0..5; for example 9 becomes 5.
        c.setOutputFormat(CompressionSettings::OutputFormat(
            std::clamp(readInt(QStringLiteral("outputFormat"), c.outputFormat()), 0, 5)));
        c.setCompressionMode(CompressionSettings::CompressionMode(
            std::clamp(readInt(QStringLiteral("compressionMode"), c.compressionMode()), 0, 4)));
        // Quality and percent are passed on unclamped here.
        c.setQuality(readInt(QStringLiteral("quality"), c.quality()));
        // Read as a 64-bit value so large byte sizes are not cut to int.
        c.setTargetFileSize(store.value(QStringLiteral("targetFileSize"), c.targetFileSize()).toLongLong());
        c.setTargetSizeUnit(std::clamp(readInt(QStringLiteral("targetSizeUnit"), c.targetSizeUnit()), 0, 2));
        c.setTargetPercent(readInt(QStringLiteral("targetPercent"), c.targetPercent()));
        c.setKeepMetadata(readBool(QStringLiteral("keepMetadata"), c.keepMetadata()));
        c.setKeepDateTime(readBool(QStringLiteral("keepDateTime"), c.keepDateTime()));
        c.setKeepCamera(readBool(QStringLiteral("keepCamera"), c.keepCamera()));
        c.setKeepGPS(readBool(QStringLiteral("keepGPS"), c.keepGPS()));
        c.setKeepCopyright(readBool(QStringLiteral("keepCopyright"), c.keepCopyright()));
        c.setOptimizationLevel(readInt(QStringLiteral("optimizationLevel"), c.optimizationLevel()));
        c.setStripColorProfiles(readBool(QStringLiteral("stripColorProfiles"), c.stripColorProfiles()));

        // setMode may switch resizing on; the stored flag, applied after it, decides.
        const bool resizeEnabled = readBool(QStringLiteral("resizeEnabled"), m_resize->enabled());
        for (int mode = ResizeSettings::Width; mode <= ResizeSettings::Percent; ++mode) {
            const auto m = ResizeSettings::Mode(mode);
            const int size = readInt(sizeKey(mode), m_resize->sizeForMode(m));
            // Zero, negative or unconvertible stored sizes are skipped, keeping the constructor's
            // size for that mode.
            if (size > 0)
                m_resize->setSizeForMode(m, size);
        }
        m_resize->setMode(ResizeSettings::Mode(
            std::clamp(readInt(QStringLiteral("resizeMode"), m_resize->storedMode()), 1, 5)));
        // If the stored flag is false, this turns off again what setMode may have switched on, and
        // the stored mode stays.
        m_resize->setEnabled(resizeEnabled);

        const QString dir = store.value(QStringLiteral("outputDir"), m_output->dirPath()).toString();
        // An empty stored path keeps the default folder under Pictures.
        if (!dir.isEmpty())
            m_output->setDirPath(dir);
        m_output->setConvertToSourceFolder(readBool(QStringLiteral("convertToSourceFolder"), m_output->convertToSourceFolder()));
        m_output->setOverwriteExisting(readBool(QStringLiteral("overwriteExisting"), m_output->overwriteExisting()));
        m_output->setKeepFolderStructure(readBool(QStringLiteral("keepFolderStructure"), m_output->keepFolderStructure()));
        // setRootFolder cleans the path, so the saved value is the cleaned form.
        m_output->setRootFolder(store.value(QStringLiteral("rootFolder"), m_output->rootFolder()).toString());
        store.endGroup();
    }
    // Connecting only now keeps the setter calls above from each triggering save.
    connectAll();
    // Writes the clamped and defaulted values back, so every key exists afterwards.
    save();
}

void Settings::connectAll()
{
    const CompressionSettings *c = m_compression;
    // All elements of this braced list must have one type, so these signals need a shared
    // signature.
    for (auto signal : {&CompressionSettings::outputFormatChanged, &CompressionSettings::compressionModeChanged,
                        &CompressionSettings::qualityChanged, &CompressionSettings::targetFileSizeChanged,
                        &CompressionSettings::targetSizeUnitChanged, &CompressionSettings::targetPercentChanged,
                        &CompressionSettings::keepMetadataChanged, &CompressionSettings::keepDateTimeChanged,
                        &CompressionSettings::keepCameraChanged, &CompressionSettings::keepGPSChanged,
                        &CompressionSettings::keepCopyrightChanged, &CompressionSettings::optimizationLevelChanged,
                        &CompressionSettings::stripColorProfilesChanged})
        connect(c, signal, this, &Settings::save);

    // These carry arguments too; save still runs with none.
    connect(m_resize, &ResizeSettings::enabledChanged, this, &Settings::save);
    connect(m_resize, &ResizeSettings::modeChanged, this, &Settings::save);
    connect(m_resize, &ResizeSettings::sizeChanged, this, &Settings::save);

    // Every output property change, including the cleaned root folder, is saved at once.
    for (auto signal : {&OutputSettings::dirPathChanged, &OutputSettings::convertToSourceFolderChanged,
                        &OutputSettings::overwriteExistingChanged, &OutputSettings::keepFolderStructureChanged,
                        &OutputSettings::rootFolderChanged})
        connect(m_output, signal, this, &Settings::save);
}
