/*
 * Keeps a target size per mode in a map and a cached description text. Every change path ends in
 * updateDescription, which emits descriptionChanged only when the text really differs. Switching
 * resizing on or off goes through applyEnabled, which also re-emits modeChanged because the mode
 * property reads Original while off.
 */
#include "ResizeSettings.h"

ResizeSettings::ResizeSettings(QObject *parent)
    : QObject(parent)
    , m_sizes{{Width, 600}, {Height, 300}, {ShortSide, 300}, {LongSide, 600}, {Percent, 50}}
{
    m_description = makeDescription();
}

int ResizeSettings::sizeForMode(Mode mode) const
{
    return m_sizes.value(int(mode), -1);
}

void ResizeSettings::setSizeForMode(Mode mode, int size)
{
    // Setting -1 for a mode without an entry compares equal to the fallback and stores nothing.
    if (size == sizeForMode(mode))
        return;
    m_sizes.insert(int(mode), size);
    emit sizeChanged(mode, size);
    updateDescription();
}

void ResizeSettings::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    applyEnabled(on);
}

void ResizeSettings::applyEnabled(bool on)
{
    m_enabled = on;
    emit enabledChanged(on);
    emit modeChanged(mode());
    updateDescription();
}

void ResizeSettings::setMode(Mode m)
{
    if (m == mode())
        return;
    // Choosing Original only switches resizing off; the stored mode is kept for the next time it
    // is switched on.
    if (m == Original) {
        applyEnabled(false);
    } else {
        m_storedMode = m;
        // When resizing is already on, only the stored mode changes.
        if (!m_enabled)
            applyEnabled(true);
    }
    // After applyEnabled ran, listeners get modeChanged twice with the same value.
    emit modeChanged(m);
    updateDescription();
}

namespace {

// Qt leaves "%n" in place for negative counts; sizes are stored unclamped.
QString withCount(QString text, int n)
{
    // Example: for -5, the untranslated "%n" is replaced, giving "-5px by Width".
    if (n < 0)
        text.replace(QLatin1String("%n"), QString::number(n));
    return text;
}

} // namespace

QString ResizeSettings::makeDescription() const
{
    // While off, the text matches Original whatever mode is stored.
    if (!m_enabled)
        return tr("Keep Original size");
    switch (m_storedMode) {
    case Original:
        return tr("Keep Original size");
    case Width:
        return withCount(tr("%npx by Width", "description", sizeForMode(Width)), sizeForMode(Width));
    case Height:
        return withCount(tr("%npx by Height", "description", sizeForMode(Height)), sizeForMode(Height));
    case ShortSide:
        return withCount(tr("%npx by Short Side", "description", sizeForMode(ShortSide)), sizeForMode(ShortSide));
    case LongSide:
        return withCount(tr("%npx by Long Side", "description", sizeForMode(LongSide)), sizeForMode(LongSide));
    case Percent:
        // Percent uses a plain argument instead of a plural count, so any value is printed as is.
        return tr("%1% of original", "description").arg(sizeForMode(Percent));
    }
    // Reached only for a stored value outside the listed modes.
    return QString();
}

void ResizeSettings::updateDescription()
{
    const QString text = makeDescription();
    if (text == m_description)
        return;
    m_description = text;
    emit descriptionChanged(text);
}
