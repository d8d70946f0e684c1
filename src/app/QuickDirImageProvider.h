#pragma once

#include <QFileIconProvider>
#include <QQuickImageProvider>

// "fileIcons": the system icon of a file or folder path; the folder icon when
// the system has none for it.
class QuickDirImageProvider : public QQuickImageProvider
{
public:
    QuickDirImageProvider();
    ~QuickDirImageProvider() override;

    QPixmap requestPixmap(const QString &id, QSize *size, const QSize &requestedSize) override;

private:
    QFileIconProvider iconProvider;
};
