#pragma once

#include <QObject>

class ResizeSettings;
class OutputSettings;
class CompressionSettings;

// Root of the user settings: owns the three setting groups and persists them
// in the "UserSettings" group of the default QSettings store.
class Settings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ResizeSettings *resize READ resize CONSTANT)
    Q_PROPERTY(OutputSettings *output READ output CONSTANT)
    Q_PROPERTY(CompressionSettings *compression READ compression CONSTANT)

public:
    explicit Settings(QObject *parent = nullptr);

    ResizeSettings *resize() const { return m_resize; }
    OutputSettings *output() const { return m_output; }
    CompressionSettings *compression() const { return m_compression; }

    // Loads the stored group (missing keys keep the current values, bad values
    // are clamped), then saves on every later change. Call once.
    void restore();
    // Writes every key of the group.
    void save();

private:
    void connectAll();

    ResizeSettings *m_resize;
    OutputSettings *m_output;
    CompressionSettings *m_compression;
};
