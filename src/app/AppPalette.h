#pragma once

#include <QColor>
#include <QPalette>
#include <QQmlPropertyMap>
#include <QString>

// The interface colours for QML ("appPalette"): the 20 palette roles under their
// names plus 19 derived keys (mixes, fixed status colours, aliases), all taken
// from the palette's current colour group.
class AppPalette : public QQmlPropertyMap
{
    Q_OBJECT
    Q_PROPERTY(int colorGroup READ colorGroup WRITE setColorGroup NOTIFY colorGroupChanged)
    Q_PROPERTY(QString theme READ theme WRITE setTheme NOTIFY themeChanged)
public:
    explicit AppPalette(QObject *parent = nullptr);
    ~AppPalette() override;

    int colorGroup() const { return m_colorGroup; }
    // Always "system"; the entries follow the palette given to setPalette.
    QString theme() const;

    // Each channel a·w + b·(1 − w), truncated; opaque; the alphas are not used.
    static QColor mixColors(const QColor &a, const QColor &b, double weight);
    // The fixed dark palette, on top of a copy of the current application palette.
    static QPalette darkPalette();
    // The 20 role names and their roles, in the order of the entries.
    static const QList<QPair<QString, QPalette::ColorRole>> &roleTable();

public slots:
    void setColorGroup(int colorGroup);
    void setTheme(const QString &themeName);
    // Stores the palette and rewrites every entry.
    void setPalette(const QPalette &palette);

signals:
    void colorGroupChanged(int colorGroup);
    void themeChanged();

private:
    void writeEntries();

    QPalette m_palette;
    int m_colorGroup = 0;
};
