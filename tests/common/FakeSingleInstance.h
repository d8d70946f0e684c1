#pragma once
// A single-instance stand-in: the test chooses first or secondary, reads what a
// secondary sent and delivers messages as a later start would.

#include "SingleInstance.h"

#include <QList>

class FakeSingleInstance : public SingleInstance
{
    Q_OBJECT
public:
    explicit FakeSingleInstance(bool secondary = false, QObject *parent = nullptr)
        : SingleInstance(parent)
        , secondary(secondary)
    {
    }

    bool isSecondary() const override { return secondary; }
    bool sendMessage(const QByteArray &message, int timeoutMs) override
    {
        sent << message;
        lastTimeoutMs = timeoutMs;
        return deliver;
    }

    // Plays a later start's message arriving at this (first) instance.
    void receive(const QByteArray &message) { emit receivedMessage(nextId++, message); }

    bool secondary;
    bool deliver = true;
    QList<QByteArray> sent;
    int lastTimeoutMs = -1;
    quint32 nextId = 1;
};
