/*
 * Declares the backend fake that QML reaches as a context property: the same properties,
 * invokables and signals the QML uses, plus a test-side view of the recorded calls. The constant
 * properties return fixed strings and sizes so that texts and layouts do not depend on the
 * machine. language is the only writable backend property. addingFiles is always false. The
 * preview, estimate and failure signals are declared, but nothing in this C++ code emits them. The
 * tests steer the fake through the unwritableFormats property and read it back through calls and
 * callsNamed.
 */
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariant>

// Stands in for the application viewer under the name "backend": the same
// properties, invokables and signals, with every call recorded for the tests.
class FakeBackend : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString applicationName READ applicationName CONSTANT)
    Q_PROPERTY(QString applicationVersion READ applicationVersion CONSTANT)
    Q_PROPERTY(QString aboutYears READ aboutYears CONSTANT)
    Q_PROPERTY(QString organizationName READ organizationName CONSTANT)
    Q_PROPERTY(QString organizationDomain READ organizationDomain CONSTANT)
    Q_PROPERTY(QString imageNameFilter READ imageNameFilter CONSTANT)
    Q_PROPERTY(int primaryScreenWidth READ primaryScreenWidth CONSTANT)
    Q_PROPERTY(int primaryScreenHeight READ primaryScreenHeight CONSTANT)
    Q_PROPERTY(QString homeUrl READ homeUrl CONSTANT)
    Q_PROPERTY(QString redditUrl READ redditUrl CONSTANT)
    Q_PROPERTY(QString facebookUrl READ facebookUrl CONSTANT)
    Q_PROPERTY(QString twitterUrl READ twitterUrl CONSTANT)
    Q_PROPERTY(QStringList languageList READ languageList CONSTANT)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(bool addingFiles READ addingFiles NOTIFY addingFilesChanged)
    // Test side: the recorded calls, oldest first, as {name, args}.
    Q_PROPERTY(QVariantList calls READ calls NOTIFY callsChanged)
    // Test side: formats for which isFormatWriteSupported answers false.
    Q_PROPERTY(QStringList unwritableFormats MEMBER m_unwritable)

public:
    // The parent takes ownership as with any QObject, and the lists and language start empty.
    explicit FakeBackend(QObject *parent = nullptr);

    QString applicationName() const { return QStringLiteral("Quillfen"); }
    QString applicationVersion() const { return QStringLiteral("1.0"); }
    QString aboutYears() const { return QStringLiteral("2026"); }
    QString organizationName() const { return QStringLiteral("Norvale"); }
    QString organizationDomain() const { return QStringLiteral("norvale.example"); }
    QString imageNameFilter() const { return QStringLiteral("*.jpg *.png"); }
    // A fixed 1280 by 800 screen makes every size the QML derives from the screen the same on
    // every machine.
    int primaryScreenWidth() const { return 1280; }
    int primaryScreenHeight() const { return 800; }
    QString homeUrl() const { return QStringLiteral("https://norvale.example/?src=home"); }
    QString redditUrl() const { return QStringLiteral("https://norvale.example/reddit/"); }
    QString facebookUrl() const { return QStringLiteral("https://norvale.example/facebook/"); }
    QString twitterUrl() const { return QStringLiteral("https://norvale.example/twitter/"); }
    // The list is empty, so no languages are offered to choose from.
    QStringList languageList() const { return {}; }
    QString language() const { return m_language; }
    void setLanguage(const QString &language);
    // Always false, and addingFilesChanged is never emitted by this class.
    bool addingFiles() const { return false; }
    // Returns the list by value, so each read from QML gives the recorded calls as they stand at
    // that moment.
    QVariantList calls() const { return m_calls; }

    Q_INVOKABLE void addFiles(const QList<QUrl> &urls);
    Q_INVOKABLE QString selectFolder(const QString &start);
    Q_INVOKABLE void locateFile(const QString &filePath);
    Q_INVOKABLE QVariantMap imageInfo(const QUrl &url);
    // QML calls that omit the trailing arguments get mode 0, target size 0 and percent 50, and
    // these defaults then appear in the recorded args.
    Q_INVOKABLE void updatePreview(const QUrl &source, int quality, const QString &format, int compressionMode = 0,
                                   qlonglong targetFileSize = 0, int targetPercent = 50);
    Q_INVOKABLE void cancelPreview();
    // When bust is omitted, an empty string is passed on to the real mapping.
    Q_INVOKABLE QString thumbUrl(const QVariant &src, const QString &bust = QString()) const;
    Q_INVOKABLE QVariantList loadPresets();
    Q_INVOKABLE void openUrl(const QString &url);
    Q_INVOKABLE QString formatDataSize(qlonglong bytes) const;
    Q_INVOKABLE QString languageDisplayName(const QString &code) const;
    Q_INVOKABLE void computeEstimateRatio(const QString &format, int compressionMode, int quality,
                                          qlonglong targetFileSize, int targetPercent);
    Q_INVOKABLE bool isFormatWriteSupported(const QString &format) const;
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void quitApp();

    // Test side.
    Q_INVOKABLE void clearCalls();
    // Gives the args list of every call with this exact name, oldest first, or an empty list when
    // there is none.
    Q_INVOKABLE QVariantList callsNamed(const QString &name) const;

signals:
    // No code in this class emits this signal or the two that follow.
    void previewReady(qlonglong estimatedSize);
    void previewFailed(const QString &message);
    void estimateRatioReady(double ratio);
    void languageChanged();
    void addingFilesChanged();
    void callsChanged();

private:
    // Every recording invokable goes through here, so each one ends in a callsChanged emission.
    void record(const QString &name, const QVariantList &args);

    QVariantList m_calls;
    // This field is written directly through a MEMBER property that has no NOTIFY signal. A new
    // value changes later answers of isFormatWriteSupported but does not re-evaluate bindings that
    // already called it.
    QStringList m_unwritable;
    // Starts empty until QML or a test assigns a language.
    QString m_language;
};
