#pragma once

#include <QMap>
#include <QObject>
#include <QString>

// How images are scaled: on/off, the chosen mode and a target size per mode.
// The chosen mode is kept while resizing is off; the `mode` property then
// reads Original.
class ResizeSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QString description READ description NOTIFY descriptionChanged)

public:
    // Fixed underlying type: any mode value may be stored.
    enum Mode : int { Original = 0, Width = 1, Height = 2, ShortSide = 3, LongSide = 4, Percent = 5 };
    Q_ENUM(Mode)

    explicit ResizeSettings(QObject *parent = nullptr);

    bool enabled() const { return m_enabled; }
    // Original while resizing is off, else the stored mode.
    Mode mode() const { return m_enabled ? m_storedMode : Original; }
    // The chosen mode, whether or not resizing is on (what gets persisted).
    Mode storedMode() const { return m_storedMode; }
    QString description() const { return m_description; }

    // Size stored for a mode, -1 when none is (always so for Original).
    Q_INVOKABLE int sizeForMode(ResizeSettings::Mode mode) const;
    // Stores any size for any mode, unclamped.
    Q_INVOKABLE void setSizeForMode(ResizeSettings::Mode mode, int size);

    // The text describing the current choice in the current language.
    QString makeDescription() const;
    // Recomputes the cached description, for example after the interface
    // language changed; emits descriptionChanged when the text differs.
    void updateDescription();

public slots:
    void setEnabled(bool on);
    void setMode(ResizeSettings::Mode mode);

signals:
    void enabledChanged(bool arg);
    void modeChanged(ResizeSettings::Mode arg);
    void descriptionChanged(const QString &arg);
    void sizeChanged(ResizeSettings::Mode mode, int size);

private:
    void applyEnabled(bool on);

    bool m_enabled = false;
    Mode m_storedMode = Width;
    QMap<int, int> m_sizes;
    QString m_description;
};
