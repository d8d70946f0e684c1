/*
 * Gives QML tests the operations they cannot do themselves. addImages writes dummy files into a
 * temporary folder owned by the helper and appends their URLs to the shared images model. The set
 * methods push states onto model items. The drag and key methods build Qt events and deliver them
 * synchronously to a window. The settings methods go through QSettings under the application's
 * current organisation and name. The requested-image methods read and clear the log that the image
 * providers fill under its mutex.
 */
#include "QmlTestHelper.h"

#include "ImageSettings.h"
#include "ImagesModel.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QSettings>
#include <QKeyEvent>
#include <QWindow>

// The log is shared with the image providers. m_dir is created with the helper and, by
// QTemporaryDir's default, removed together with its files when the helper is destroyed.
QmlTestHelper::QmlTestHelper(ImagesModel *model, std::shared_ptr<TestImageProvider::Log> log, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_log(std::move(log))
{
}

int QmlTestHelper::addImages(const QStringList &names, const QVariantList &sizes)
{
    QList<QUrl> urls;
    for (int i = 0; i < names.size(); ++i) {
        QFile file(filePath(names.at(i)));
        // Stops at the first file that cannot be written and returns 0; files written before it
        // stay on disk, but no rows are added.
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        // The size comes from the matching entry of sizes, with 1000 bytes when the entry is
        // absent and at least 1 byte: a size of 0 gives a 1-byte file.
        file.write(QByteArray(qMax<qint64>(1, sizes.value(i, 1000).toLongLong()), 'x'));
        file.close();
        urls.append(QUrl::fromLocalFile(file.fileName()));
    }
    // The new rows go after the current last row, and the result is whatever insertImages returns
    // for them.
    return m_model->insertImages(m_model->count(), urls);
}

QString QmlTestHelper::filePath(const QString &name) const
{
    // Only joins the name onto the temporary folder; it does not check that such a file exists.
    return m_dir.filePath(name);
}

void QmlTestHelper::setStatus(QObject *item, int status)
{
    // An item that is not an ImageSettings is ignored without any message, here and in the other
    // set methods. status is the enum's integer value.
    if (auto *image = qobject_cast<ImageSettings *>(item))
        image->setStatus(ImageSettings::Status(status));
}

void QmlTestHelper::setResult(QObject *item, qlonglong compressedSize, const QString &outputPath)
{
    if (auto *image = qobject_cast<ImageSettings *>(item)) {
        // The size and the path are set before the Done status, so anything that reacts to the
        // status change already reads the new values.
        image->setCompressedSize(compressedSize);
        image->setOutputPath(outputPath);
        image->setStatus(ImageSettings::Done);
    }
}

void QmlTestHelper::setError(QObject *item, const QString &message)
{
    if (auto *image = qobject_cast<ImageSettings *>(item)) {
        image->setErrorMessage(message);
        image->setStatus(ImageSettings::Error);
    }
}

void QmlTestHelper::setImageInfo(QObject *item, const QVariantMap &info)
{
    if (auto *image = qobject_cast<ImageSettings *>(item))
        image->setCachedImageInfo(info);
}

static QMimeData *urlData(const QStringList &urls)
{
    auto *mime = new QMimeData;
    QList<QUrl> list;
    for (const QString &url : urls)
        list.append(QUrl(url));
    mime->setUrls(list);
    return mime;
}

bool QmlTestHelper::sendDrop(QObject *window, const QStringList &urls, qreal x, qreal y)
{
    auto *target = qobject_cast<QWindow *>(window);
    if (!target)
        return false;
    // sendEvent delivers each event before it returns, so the data can be freed when this function
    // ends.
    std::unique_ptr<QMimeData> mime(urlData(urls));
    // The coordinates are rounded to whole pixels, so (10.6, 3.2) becomes (11, 3).
    const QPoint pos(qRound(x), qRound(y));
    // Enter, move and drop are sent in the order that a real drag delivers them.
    QDragEnterEvent enter(pos, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(pos, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(pos), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    // The answer is the accepted flag of the drop event after the window has handled it.
    return drop.isAccepted();
}

void QmlTestHelper::sendDragEnter(QObject *window, const QStringList &urls, qreal x, qreal y)
{
    auto *target = qobject_cast<QWindow *>(window);
    if (!target)
        return;
    // The window keeps a pointer to the data until the drag leaves.
    static std::unique_ptr<QMimeData> mime;
    // The static holder keeps the data alive after this call returns. Each new drag enter replaces
    // the previous data and deletes it.
    mime.reset(urlData(urls));
    const QPoint pos(qRound(x), qRound(y));
    QDragEnterEvent enter(pos, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(pos, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
}

void QmlTestHelper::sendDragLeave(QObject *window)
{
    auto *target = qobject_cast<QWindow *>(window);
    if (!target)
        return;
    // A leave event carries no data or position.
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(target, &leave);
}

void QmlTestHelper::keyClick(QObject *window, int key, int modifiers)
{
    // Sent by hand: QTest's key helpers take the application for a
    // QApplication when widgets are linked, and this one is a QGuiApplication.
    auto *target = qobject_cast<QWindow *>(window);
    if (!target)
        return;
    // Only the space key gets a text, " ", so items that react to typed text see a character;
    // every other key is sent with empty text.
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::KeyboardModifiers(modifiers), text);
    QCoreApplication::sendEvent(target, &release);
}

bool QmlTestHelper::hasFocus(QObject *window) const
{
    // A null window gives false. Otherwise the window is compared by pointer with the
    // application's focus window.
    return window && QGuiApplication::focusWindow() == window;
}

QVariant QmlTestHelper::storedSetting(const QString &key) const
{
    // A default-constructed QSettings uses the organisation and application names set on the
    // application, so each test suite reads its own store.
    return QSettings().value(key);
}

void QmlTestHelper::setStoredSetting(const QString &key, const QVariant &value)
{
    QSettings settings;
    settings.setValue(key, value);
    // sync writes the value at once, so a following read, even from a new QSettings, sees it.
    settings.sync();
}

void QmlTestHelper::clearStoredSettings()
{
    QSettings settings;
    // Removes every key of this application's store, not only the keys the tests set.
    settings.clear();
    settings.sync();
}

QString QmlTestHelper::resourceText(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QStringList QmlTestHelper::requestedImages() const
{
    // The providers append to the log from whichever thread requests images, so the list is copied
    // under the same mutex.
    QMutexLocker lock(&m_log->mutex);
    return m_log->ids;
}

void QmlTestHelper::clearRequestedImages()
{
    QMutexLocker lock(&m_log->mutex);
    // Clearing also holds the mutex, so it cannot interleave with an append from a provider.
    m_log->ids.clear();
}
