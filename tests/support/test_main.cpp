#ifdef KADREL_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

#include <gtest/gtest.h>

#ifdef KADREL_TEST_TEXT_ENGINE
#include "engine/kit/qt/qt_text_engine.h"
#endif

// Text drawing and measuring need a QGuiApplication; the offscreen platform
// needs no display. Test programs that must run without one set
// KADREL_TEST_NO_GUI=1; the window-manager tests run on the display they are given.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsSet("KADREL_TEST_NO_GUI"))
        return RUN_ALL_TESTS();
#ifndef KADREL_TEST_ON_DISPLAY
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    TestApplication app(argc, argv);
#ifdef KADREL_TEST_TEXT_ENGINE
    InstallQtTextEngine();
#endif
    return RUN_ALL_TESTS();
}
