#pragma once

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

#include "TestImageProvider.h"

class ImagesModel;

// What the QML tests cannot do themselves: make image files and list them,
// set item states the engine would set, send drag-and-drop events, read the
// stored interface settings.
class QmlTestHelper : public QObject
{
    Q_OBJECT

public:
    QmlTestHelper(ImagesModel *model, std::shared_ptr<TestImageProvider::Log> log, QObject *parent = nullptr);

    // Files of the given names and sizes in a private folder, added to the list.
    Q_INVOKABLE int addImages(const QStringList &names, const QVariantList &sizes);
    Q_INVOKABLE QString filePath(const QString &name) const;
    Q_INVOKABLE void setStatus(QObject *item, int status);
    Q_INVOKABLE void setResult(QObject *item, qlonglong compressedSize, const QString &outputPath);
    Q_INVOKABLE void setError(QObject *item, const QString &message);
    Q_INVOKABLE void setImageInfo(QObject *item, const QVariantMap &info);

    // Drag enter, move and drop of `urls` at (x, y) of the window; true when accepted.
    Q_INVOKABLE bool sendDrop(QObject *window, const QStringList &urls, qreal x, qreal y);
    Q_INVOKABLE void sendDragEnter(QObject *window, const QStringList &urls, qreal x, qreal y);
    Q_INVOKABLE void sendDragLeave(QObject *window);
    // A key press and release delivered to the window's focus item.
    Q_INVOKABLE void keyClick(QObject *window, int key, int modifiers = 0);
    // Whether the window is the application's focus window (its keys go there).
    Q_INVOKABLE bool hasFocus(QObject *window) const;

    Q_INVOKABLE QVariant storedSetting(const QString &key) const;
    Q_INVOKABLE void setStoredSetting(const QString &key, const QVariant &value);
    Q_INVOKABLE void clearStoredSettings();

    // Text of a compiled-in resource (":/svg/clear.svg"), empty when missing.
    Q_INVOKABLE QString resourceText(const QString &path) const;

    Q_INVOKABLE QStringList requestedImages() const;
    Q_INVOKABLE void clearRequestedImages();

private:
    ImagesModel *m_model;
    std::shared_ptr<TestImageProvider::Log> m_log;
    QTemporaryDir m_dir;
};
