/*
 * Base class setup, plus a factory that always returns the local-socket implementation for the
 * key.
 */
#include "SingleInstance.h"

#include "LocalSingleInstance.h"

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
{
}

SingleInstance::~SingleInstance() = default;

std::unique_ptr<SingleInstance> SingleInstance::create(const QString &key)
{
    return std::make_unique<LocalSingleInstance>(key);
}
