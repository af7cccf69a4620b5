# `cmake --install` and `make install PREFIX=…`: the program with its command link, the libraries it
# loads and the program it runs (in the folder platform/LoadedLibrary.cpp looks in beside bin), and
# the desktop entry and icon that put it in the desktop's menu. Started from the menu with no arguments, a second Zarvo
# brings the running one's window forward over the session bus.
install(TARGETS Zarvo RUNTIME DESTINATION bin)
install(CODE "file(CREATE_LINK Zarvo \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/zarvo\" SYMBOLIC)")
install(TARGETS zarvo_windows LIBRARY DESTINATION ${ZARVO_LIBRARY_SUBDIR})
install(TARGETS zarvo-documents RUNTIME DESTINATION ${ZARVO_LIBRARY_SUBDIR})

# The entry names the executable by the prefix given at install time, which may differ from the
# configured one.
install(CODE "set(ZARVO_DESKTOP_ENTRY \"${PROJECT_SOURCE_DIR}/src/ui/shell/zarvo.desktop.in\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/InstallDesktopEntry.cmake)

# The brand glyph's own artwork in the brand gradient (ui/Brand.h), made from the symbol so that
# the two never differ.
set(brand_symbol ${PROJECT_SOURCE_DIR}/src/ui/common/symbols/magnifyingglass.svg)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${brand_symbol})
file(READ ${brand_symbol} artwork)
string(FIND "${artwork}" "stroke=\"#000\"" tint)
if(tint EQUAL -1)
  message(FATAL_ERROR "${brand_symbol} is no longer drawn in stroke=\"#000\": the icon cannot be tinted")
endif()
string(REPLACE "stroke=\"#000\"" "stroke=\"url(#brand)\"" artwork "${artwork}")
string(REGEX REPLACE "(<svg[^>]*>)"
       "\\1<defs><linearGradient id=\"brand\" x1=\"0\" y1=\"0\" x2=\"24\" y2=\"24\" gradientUnits=\"userSpaceOnUse\"><stop offset=\"0\" stop-color=\"#9961c7\"/><stop offset=\"1\" stop-color=\"#f5804d\"/></linearGradient></defs>"
       artwork "${artwork}")
file(WRITE ${CMAKE_BINARY_DIR}/share/icons/zarvo.svg "${artwork}")
install(FILES ${CMAKE_BINARY_DIR}/share/icons/zarvo.svg DESTINATION share/icons/hicolor/scalable/apps)
