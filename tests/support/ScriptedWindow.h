#pragma once
// The program's window over the scripted system, started from an empty folder
// so that no application is preselected.

#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "ScriptedSystem.h"
#include "formPortKontrol.h"

namespace fake {

struct ScriptedWindow : ScriptedSystem {
    QTemporaryDir folder;
    std::unique_ptr<TfrmPortKontrol> window;

    ScriptedWindow()
    {
        system.exeName = folder.filePath(QStringLiteral("QXPort")).toStdString();
        window = std::make_unique<TfrmPortKontrol>();
    }
    bool show()
    {
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }
};

}  // namespace fake
