#pragma once

#include <QQmlPropertyMap>

// Stands in for the palette map under the name "appPalette": every key the
// interface reads, each with a distinct fixed colour so pixel checks can
// tell them apart.
class FakePalette : public QQmlPropertyMap
{
    Q_OBJECT

public:
    explicit FakePalette(QObject *parent = nullptr);
};
