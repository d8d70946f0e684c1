#include "CompressionEngine.h"

CompressionEngine::CompressionEngine(QObject *parent)
    : QObject(parent)
{
}

CompressionEngine::~CompressionEngine() = default;
