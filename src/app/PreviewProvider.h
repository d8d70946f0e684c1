#pragma once

#include <QBasicMutex>
#include <QImage>
#include <QQuickImageProvider>

// "preview": the latest before ("before...") and after ("after...") images of
// the compression preview. The preview job stores them from its worker thread
// while QML reads them from the GUI or image-loading threads.
class PreviewProvider : public QQuickImageProvider
{
public:
    PreviewProvider();
    ~PreviewProvider() override;

    // The preview image when the id begins with "after", else the source image;
    // scaled to the requested size (up or down) keeping the aspect ratio.
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    void setOriginalImage(const QImage &image);
    void setPreviewImage(const QImage &image);

private:
    QImage originalImage;
    QImage previewImage;
    QBasicMutex mutex;
};
