# The Windows build: its tests under Wine, and the zip that CPack makes.

# The program and its short-wait test build: the command line as Windows
# gives it (wmain), a version resource, a manifest (never elevated, long
# paths, UTF-8 as the narrow code page), and the oldest Windows that has every
# function they import in their header: Vista, 6.0.
enable_language(RC)
set(PARVEX12_VERSION_QUAD "${PROJECT_VERSION}.0")
string(REPLACE "." "," PARVEX12_VERSION_COMMAS "${PARVEX12_VERSION_QUAD}")
set(PARVEX12_MANIFEST ${CMAKE_BINARY_DIR}/parvex12.manifest)
configure_file(src/platform/win32/parvex12.manifest ${PARVEX12_MANIFEST} @ONLY)
configure_file(src/platform/win32/parvex12.rc.in ${CMAKE_BINARY_DIR}/parvex12.rc @ONLY)
foreach(program parvex12 parvex12_fast_waits)
  target_sources(${program} PRIVATE ${CMAKE_BINARY_DIR}/parvex12.rc)
  target_link_options(${program} PRIVATE -municode
    -Wl,--major-os-version,6,--minor-os-version,0
    -Wl,--major-subsystem-version,6,--minor-subsystem-version,0)
endforeach()

# The unit tests, cross-built, in one Wine process in the build's own Wine
# prefix (scripts/test-windows.sh initialises it once per run).
set(PARVEX12_WINEPREFIX ${CMAKE_BINARY_DIR}/wine-prefix CACHE PATH
    "The Wine prefix that the Windows tests run in")
# The runs of parvex12.exe are a test of their own, so that the two run side
# by side. No crash debugger, no sound driver: a crash ends its test, and the
# speaker stays silent.
set(PARVEX12_WINE_ENVIRONMENT
    "WINEPREFIX=${PARVEX12_WINEPREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=winedbg.exe=d\\;winealsa.drv=d")
add_test(NAME WindowsUnitTests COMMAND parvex12_tests --gtest_filter=-WindowsEndToEnd.*)
add_test(NAME WindowsEndToEnd COMMAND parvex12_tests --gtest_filter=WindowsEndToEnd.*)
set_tests_properties(WindowsUnitTests WindowsEndToEnd PROPERTIES
  ENVIRONMENT "${PARVEX12_WINE_ENVIRONMENT}")

# Each fixed wait timed on the Windows clock service (bench/wait_accuracy_windows.sh).
add_executable(parvex12_wait_accuracy bench/windows_waits.cpp)
target_link_libraries(parvex12_wait_accuracy PRIVATE parvex12_win32)

# parvex12-<version>-win64.zip: the program, the README and the licence.
install(TARGETS parvex12 RUNTIME DESTINATION .)
install(FILES README.md LICENSE DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME parvex12)
set(CPACK_PACKAGE_FILE_NAME parvex12-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
