#pragma once
// A theme that gives a fixed answer.

#include "SystemTheme.h"

class FakeSystemTheme : public SystemTheme
{
public:
    explicit FakeSystemTheme(Scheme answer = Scheme::Light) : answer(answer) {}

    Scheme scheme() override
    {
        ++calls;
        return answer;
    }

    Scheme answer;
    int calls = 0;
};
