# The Windows package: `cmake --install` lays out velmorinvpn.exe with everything it loads beside
# it (no deployment tool here): the Qt plugins and QML modules the client uses, OpenSSL (Qt's TLS
# backend loads it by name), ICU, and every DLL these link, found in the SDK and the mingw runtime
# (cmake/windows/deploy_dlls.cmake).
set(sdk ${VELMORIN_WINDOWS_SDK})
install(TARGETS velmorinvpn RUNTIME DESTINATION .)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/qt.conf DESTINATION .)

install(FILES ${sdk}/plugins/platforms/qwindows.dll DESTINATION platforms)
install(FILES ${sdk}/plugins/tls/qopensslbackend.dll DESTINATION tls)
install(FILES ${sdk}/plugins/sqldrivers/qsqlite.dll DESTINATION sqldrivers)
install(FILES ${sdk}/plugins/imageformats/qsvg.dll ${sdk}/plugins/imageformats/qjpeg.dll
              ${sdk}/plugins/imageformats/qico.dll DESTINATION imageformats)
install(FILES ${sdk}/plugins/iconengines/qsvgicon.dll DESTINATION iconengines)
install(FILES ${sdk}/plugins/styles/qwindowsvistastyle.dll DESTINATION styles OPTIONAL)

# The QML modules the views import (QtQuick, its Controls with the Basic and Material styles, the
# templates and layouts, QtQml with its models and worker script), nothing else of the SDK's qml/.
install(DIRECTORY ${sdk}/qml/QtQml DESTINATION qml)
install(DIRECTORY ${sdk}/qml/QtQuick DESTINATION qml
  REGEX "/QtQuick/Controls/(Fusion|Imagine|Universal|Windows|designer)$" EXCLUDE
  REGEX "/QtQuick/(Dialogs|Particles|Shapes|LocalStorage|NativeStyle|tooling|XmlListModel|Effects)$"
  EXCLUDE)

# Qt's own texts (dialog buttons and the like) in the client's languages, from the host's Qt: the
# same files on every platform.
file(GLOB qt_translations /usr/share/qt6/translations/qtbase_*.qm)
if(qt_translations)
  install(FILES ${qt_translations} DESTINATION translations)
endif()

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE stdcxx_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(gcc_runtime_dir ${stdcxx_dll} DIRECTORY)
set(VELMORIN_WINDOWS_DLL_DIRS ${sdk}/bin ${gcc_runtime_dir} /usr/${VELMORIN_MINGW_TRIPLE}/lib
    CACHE INTERNAL "Where the Windows build's DLLs are found")
install(CODE "
  set(DLL_DIRS \"${VELMORIN_WINDOWS_DLL_DIRS}\")
  set(OBJDUMP \"${CMAKE_OBJDUMP}\")
  set(EXTRA_DLLS libssl-3-x64.dll libcrypto-3-x64.dll)
  set(PACKAGE_DIR \"\${CMAKE_INSTALL_PREFIX}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/deploy_dlls.cmake\")")

# What ships beside the executable is copied when it is built (build.sh builds it alone).
foreach(beside velmorin_engine_windows velmorin_wintun_windows)
  if(TARGET ${beside})
    add_dependencies(velmorinvpn ${beside})
  endif()
endforeach()
