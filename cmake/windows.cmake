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
# The runs that wait out another program's locks are a test of their own too.
add_test(NAME WindowsUnitTests COMMAND parvex12_tests --gtest_filter=-WindowsEndToEnd.*)
add_test(NAME WindowsEndToEnd COMMAND parvex12_tests
  --gtest_filter=WindowsEndToEnd.*:-WindowsEndToEnd.ForeignLocks*)
add_test(NAME WindowsForeignLocks COMMAND parvex12_tests
  --gtest_filter=WindowsEndToEnd.ForeignLocks*)
set_tests_properties(WindowsUnitTests WindowsEndToEnd WindowsForeignLocks PROPERTIES
  ENVIRONMENT "${PARVEX12_WINE_ENVIRONMENT}")

# Each fixed wait timed on the Windows clock service (bench/wait_accuracy_windows.sh).
add_executable(parvex12_wait_accuracy bench/windows_waits.cpp)
target_link_libraries(parvex12_wait_accuracy PRIVATE parvex12_win32)

# The zip: parvex12-<version>-win64.zip or -win32.zip by the build's
# architecture, with the program, the README for Windows sysops and the
# licence as text files with CR LF line ends, and an example BBS to try the
# door on (example\TRY.BAT), which the demo BBS maker writes under Wine.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(PARVEX12_WINDOWS_ARCH win64)
else()
  set(PARVEX12_WINDOWS_ARCH win32)
endif()
function(parvex12_crlf source target)
  # Copied first, so that cmake runs again when the source changes.
  get_filename_component(name ${target} NAME)
  configure_file(${source} ${CMAKE_BINARY_DIR}/crlf-sources/${name} COPYONLY)
  file(READ ${CMAKE_BINARY_DIR}/crlf-sources/${name} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${target} "${text}")
endfunction()
set(PARVEX12_ZIP_DIR ${CMAKE_BINARY_DIR}/zip)
parvex12_crlf(${PROJECT_SOURCE_DIR}/docs/windows-readme.md ${PARVEX12_ZIP_DIR}/README.txt)
parvex12_crlf(${PROJECT_SOURCE_DIR}/LICENSE ${PARVEX12_ZIP_DIR}/LICENSE.txt)
parvex12_crlf(${PROJECT_SOURCE_DIR}/docs/windows-try.bat ${PARVEX12_ZIP_DIR}/example/TRY.BAT)

add_executable(make_demo_bbs tools/make_demo_bbs.cpp)
target_link_libraries(make_demo_bbs PRIVATE parvex12_demo)
add_custom_command(
  OUTPUT ${PARVEX12_ZIP_DIR}/example/sys/SFUSERS.DAT
  COMMAND ${CMAKE_COMMAND} -E env "WINEPREFIX=${PARVEX12_WINEPREFIX}" WINEDEBUG=-all
    ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:make_demo_bbs> example
  DEPENDS make_demo_bbs
  WORKING_DIRECTORY ${PARVEX12_ZIP_DIR}
  COMMENT "The example BBS of the zip")
add_custom_target(example_bbs ALL DEPENDS ${PARVEX12_ZIP_DIR}/example/sys/SFUSERS.DAT)

install(TARGETS parvex12 RUNTIME DESTINATION .)
install(FILES ${PARVEX12_ZIP_DIR}/README.txt ${PARVEX12_ZIP_DIR}/LICENSE.txt DESTINATION .)
install(DIRECTORY ${PARVEX12_ZIP_DIR}/example DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME parvex12)
set(CPACK_PACKAGE_FILE_NAME parvex12-${PROJECT_VERSION}-${PARVEX12_WINDOWS_ARCH})
set(CPACK_STRIP_FILES ON)
include(CPack)
