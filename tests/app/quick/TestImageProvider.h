#pragma once

#include <QColor>
#include <QMutex>
#include <QQuickImageProvider>
#include <QStringList>

#include <memory>

// Plain images for "svgimage", "thumb" and "preview": the preview's "after"
// image is blue, every other image red; 80 x 60 unless the id holds
// "size=WxH" or a size is requested. Records the ids it was asked for.
class TestImageProvider : public QQuickImageProvider
{
public:
    struct Log
    {
        QMutex mutex;
        QStringList ids;
    };

    TestImageProvider(QString name, std::shared_ptr<Log> log);

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

private:
    QString m_name;
    std::shared_ptr<Log> m_log;
};
