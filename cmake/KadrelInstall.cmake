# cmake --install <build> --prefix P: the program and everything it finds
# beside itself go to P/lib/kadrel (the executable finds its language files,
# wait.gif and window module in its own folder, the kit and the engine their
# modules beside themselves), P/bin/Kadrel links to it, and the desktop entry
# and the window icon go where desktops look for them.
set(KADREL_INSTALL_DIR lib/kadrel)
# Every library and module of the program lies in that one folder.
set_target_properties(Kadrel kadrel_window kadrel_platform kadrel_core kadrel_kit kadrel_kit_qt
                      kadrel_engine kadrel_ui ${KADREL_MODULES}
                      PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS Kadrel kadrel_window kadrel_platform kadrel_core kadrel_kit kadrel_kit_qt
                kadrel_engine kadrel_ui ${KADREL_MODULES}
        RUNTIME DESTINATION ${KADREL_INSTALL_DIR}
        LIBRARY DESTINATION ${KADREL_INSTALL_DIR})
file(GLOB kadrel_runtime_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/res/*.lan
     ${PROJECT_SOURCE_DIR}/res/wait.gif)
install(FILES ${kadrel_runtime_files} DESTINATION ${KADREL_INSTALL_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/res/icons/app.svg
        DESTINATION share/icons/hicolor/scalable/apps RENAME kadrel.svg)
# The prefix is known only when installing (--prefix), so the link and the
# entry's command are made then.
install(CODE "set(KADREL_INSTALL_DIR ${KADREL_INSTALL_DIR})
set(KADREL_DESKTOP_TEMPLATE \"${PROJECT_SOURCE_DIR}/res/desktop/kadrel.desktop.in\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/KadrelInstallLinks.cmake)
