#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariantMap>

// One listed image: its source, the result of its last compression and its
// image-info map with the summaries the list shows. Lives on the GUI thread;
// workers hold a QPointer and post values back.
class ImageSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl source READ source CONSTANT)
    Q_PROPERTY(QString fileName READ fileName CONSTANT)
    Q_PROPERTY(qint64 originalSize READ originalSize NOTIFY originalSizeChanged)
    Q_PROPERTY(qint64 compressedSize READ compressedSize NOTIFY compressedSizeChanged)
    Q_PROPERTY(double savingsPercent READ savingsPercent NOTIFY compressedSizeChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString outputPath READ outputPath NOTIFY outputPathChanged)
    Q_PROPERTY(QSize originalDimensions READ originalDimensions NOTIFY originalDimensionsChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(QVariantMap cachedImageInfo READ cachedImageInfo NOTIFY imageInfoChanged)
    Q_PROPERTY(QString imageInfoSummary READ imageInfoSummary NOTIFY imageInfoChanged)
    Q_PROPERTY(bool hasDateMetadata READ hasDateMetadata NOTIFY imageInfoChanged)
    Q_PROPERTY(bool hasCameraMetadata READ hasCameraMetadata NOTIFY imageInfoChanged)
    Q_PROPERTY(bool hasGpsMetadata READ hasGpsMetadata NOTIFY imageInfoChanged)
    Q_PROPERTY(bool hasCopyrightMetadata READ hasCopyrightMetadata NOTIFY imageInfoChanged)
    Q_PROPERTY(QString metadataSummary READ metadataSummary NOTIFY imageInfoChanged)

public:
    enum Status { Ready = 0, Pending = 1, Compressing = 2, Done = 3, Error = 4 };
    Q_ENUM(Status)

    // Reads the size of a local source file once; 0 when it cannot.
    explicit ImageSettings(const QUrl &source, QObject *parent = nullptr);

    QUrl source() const { return m_source; }
    QString fileName() const;
    qint64 originalSize() const { return m_originalSize; }
    qint64 compressedSize() const { return m_compressedSize; }
    // Share of the source saved, in percent; 0 when nothing was saved.
    double savingsPercent() const;
    Status status() const { return m_status; }
    QString outputPath() const { return m_outputPath; }
    QSize originalDimensions() const { return m_originalDimensions; }
    QString errorMessage() const { return m_errorMessage; }
    QVariantMap cachedImageInfo() const { return m_cachedImageInfo; }
    QString imageInfoSummary() const;
    bool hasDateMetadata() const;
    bool hasCameraMetadata() const;
    bool hasGpsMetadata() const;
    bool hasCopyrightMetadata() const;
    QString metadataSummary() const;

    // For a source that reappeared after it was listed (a mended interrupted write).
    void setOriginalSize(qint64 size);
    void setCompressedSize(qint64 size);
    void setStatus(Status status);
    void setOutputPath(const QString &path);
    void setErrorMessage(const QString &message);
    // Stores and signals on every delivery, also of an equal map.
    void setCachedImageInfo(const QVariantMap &info);

    // Folder the file was added from (empty for a file added on its own);
    // written by the list model right after construction.
    QString rootFolder;

signals:
    void originalSizeChanged();
    void compressedSizeChanged();
    void statusChanged();
    void outputPathChanged();
    void originalDimensionsChanged();
    void errorMessageChanged();
    void imageInfoChanged();

private:
    QUrl m_source;
    qint64 m_originalSize = 0;
    qint64 m_compressedSize = 0;
    Status m_status = Ready;
    QString m_outputPath;
    QSize m_originalDimensions{-1, -1};
    QString m_errorMessage;
    QVariantMap m_cachedImageInfo;
};
