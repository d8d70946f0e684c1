#include "QuickDirImageProvider.h"

#include <QFileInfo>
#include <QIcon>
#include <QPixmap>

QuickDirImageProvider::QuickDirImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Pixmap)
{
}

QuickDirImageProvider::~QuickDirImageProvider() = default;

QPixmap QuickDirImageProvider::requestPixmap(const QString &id, QSize *size, const QSize &requestedSize)
{
    // Icons are square: a side of 0 (only one side of the source size set in
    // QML) takes the other side; no usable side means 256 x 256.
    QSize iconSize = requestedSize;
    if (iconSize.width() < 0 || iconSize.height() < 0 || (iconSize.width() == 0 && iconSize.height() == 0))
        iconSize = QSize(256, 256);
    else if (iconSize.width() == 0)
        iconSize.setWidth(iconSize.height());
    else if (iconSize.height() == 0)
        iconSize.setHeight(iconSize.width());

    QPixmap pixmap = iconProvider.icon(QFileInfo(id)).pixmap(iconSize, QIcon::Normal, QIcon::Off);
    if (pixmap.isNull())
        pixmap = iconProvider.icon(QAbstractFileIconProvider::Folder).pixmap(iconSize, QIcon::Normal, QIcon::Off);
    if (size)
        *size = pixmap.size();
    return pixmap;
}
