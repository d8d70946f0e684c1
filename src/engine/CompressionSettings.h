#pragma once

#include <QObject>

// Format, mode, quality, targets and metadata keeping of a compression.
class CompressionSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(OutputFormat outputFormat READ outputFormat WRITE setOutputFormat NOTIFY outputFormatChanged)
    Q_PROPERTY(CompressionMode compressionMode READ compressionMode WRITE setCompressionMode NOTIFY compressionModeChanged)
    Q_PROPERTY(int quality READ quality WRITE setQuality NOTIFY qualityChanged)
    Q_PROPERTY(qint64 targetFileSize READ targetFileSize WRITE setTargetFileSize NOTIFY targetFileSizeChanged)
    Q_PROPERTY(int targetSizeUnit READ targetSizeUnit WRITE setTargetSizeUnit NOTIFY targetSizeUnitChanged)
    Q_PROPERTY(int targetPercent READ targetPercent WRITE setTargetPercent NOTIFY targetPercentChanged)
    Q_PROPERTY(bool keepMetadata READ keepMetadata WRITE setKeepMetadata NOTIFY keepMetadataChanged)
    Q_PROPERTY(bool keepDateTime READ keepDateTime WRITE setKeepDateTime NOTIFY keepDateTimeChanged)
    Q_PROPERTY(bool keepCamera READ keepCamera WRITE setKeepCamera NOTIFY keepCameraChanged)
    Q_PROPERTY(bool keepGPS READ keepGPS WRITE setKeepGPS NOTIFY keepGPSChanged)
    Q_PROPERTY(bool keepCopyright READ keepCopyright WRITE setKeepCopyright NOTIFY keepCopyrightChanged)
    Q_PROPERTY(int optimizationLevel READ optimizationLevel WRITE setOptimizationLevel NOTIFY optimizationLevelChanged)
    Q_PROPERTY(bool stripColorProfiles READ stripColorProfiles WRITE setStripColorProfiles NOTIFY stripColorProfilesChanged)

public:
    // Fixed underlying types: the setters store any integer they are given.
    enum OutputFormat : int { SameAsSource = 0, JPEG = 1, PNG = 2, WebP = 3, HEIC = 4, AVIF = 5 };
    // Q_ENUM registers the enum with the meta-object system, so QML and QVariant can use its
    // names.
    Q_ENUM(OutputFormat)
    enum CompressionMode : int { Auto = 0, Lossless = 1, TargetSize = 2, TargetPercent = 3, SmartLossy = 4 };
    Q_ENUM(CompressionMode)
    enum TargetSizeUnit : int { Bytes = 0, Kilobytes = 1, Megabytes = 2 };
    Q_ENUM(TargetSizeUnit)

    explicit CompressionSettings(QObject *parent = nullptr);

    OutputFormat outputFormat() const { return m_outputFormat; }
    CompressionMode compressionMode() const { return m_compressionMode; }
    int quality() const { return m_quality; }
    // Always in bytes; targetSizeUnit only says how the panel shows it.
    qint64 targetFileSize() const { return m_targetFileSize; }
    // This getter returns a plain int rather than the TargetSizeUnit enum, which matches the int
    // parameter of setTargetSizeUnit.
    int targetSizeUnit() const { return m_targetSizeUnit; }
    int targetPercent() const { return m_targetPercent; }
    bool keepMetadata() const { return m_keepMetadata; }
    bool keepDateTime() const { return m_keepDateTime; }
    bool keepCamera() const { return m_keepCamera; }
    bool keepGPS() const { return m_keepGPS; }
    bool keepCopyright() const { return m_keepCopyright; }
    int optimizationLevel() const { return m_optimizationLevel; }
    bool stripColorProfiles() const { return m_stripColorProfiles; }

public slots:
    // The parameter type is fully qualified so that string-based and QML connections match the
    // registered enum type.
    void setOutputFormat(CompressionSettings::OutputFormat format);
    void setCompressionMode(CompressionSettings::CompressionMode mode);
    void setQuality(int quality);               // clamped to 1..100
    void setTargetFileSize(qint64 bytes);       // at least 1
    // Unlike the other int setters, this one stores the unit without any range check.
    void setTargetSizeUnit(int unit);
    void setTargetPercent(int percent);         // clamped to 1..99
    void setKeepMetadata(bool on);
    void setKeepDateTime(bool on);
    void setKeepCamera(bool on);
    void setKeepGPS(bool on);
    void setKeepCopyright(bool on);
    void setOptimizationLevel(int level);       // clamped to 0..3
    void setStripColorProfiles(bool on);

signals:
    // The signals carry no value; a receiver reads the new value through the getter.
    void outputFormatChanged();
    void compressionModeChanged();
    void qualityChanged();
    void targetFileSizeChanged();
    void targetSizeUnitChanged();
    void targetPercentChanged();
    void keepMetadataChanged();
    void keepDateTimeChanged();
    void keepCameraChanged();
    void keepGPSChanged();
    void keepCopyrightChanged();
    void optimizationLevelChanged();
    void stripColorProfilesChanged();

private:
    OutputFormat m_outputFormat = SameAsSource;
    CompressionMode m_compressionMode = SmartLossy;
    int m_quality = 80;
    // The value is in bytes, like the setter's argument.
    qint64 m_targetFileSize = 204800;
    // The Kilobytes enumerator is stored in an int field, matching the int the setter takes.
    int m_targetSizeUnit = Kilobytes;
    int m_targetPercent = 50;
    bool m_keepMetadata = true;
    bool m_keepDateTime = true;
    bool m_keepCamera = true;
    bool m_keepGPS = false;
    bool m_keepCopyright = true;
    // The initial value lies inside the 0..3 range that setOptimizationLevel enforces.
    int m_optimizationLevel = 1;
    bool m_stripColorProfiles = false;
};
