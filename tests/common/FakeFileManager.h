#pragma once
// Records every path it is asked to show, instead of starting a file manager.

#include "FileManager.h"

#include <QStringList>

class FakeFileManager : public FileManager
{
public:
    void showFile(const QString &path) override { shownPaths << path; }

    QStringList shownPaths;
};
