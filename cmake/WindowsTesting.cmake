# Tests of the Windows build: GoogleTest built from Debian's source of it
# with the cross compiler, and every test program run under Wine through
# <build>/wine-run.sh (CTest's emulator for cross-built programs).
set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest package)")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(lib gtest gtest_main gmock)
  if(NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()

set(SIM_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# A hidden window that keeps Wine's desktop process up while tests run
# (started by `wine-run.sh --start`).
add_executable(desktop_keeper WIN32 ${PROJECT_SOURCE_DIR}/tools/windows/desktop-keeper.cpp)
set_target_properties(desktop_keeper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
set(SIM_DESKTOP_KEEPER ${CMAKE_BINARY_DIR}/tools/desktop_keeper.exe)
configure_file(${PROJECT_SOURCE_DIR}/tools/windows/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
               WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)

# windows_path(<out-var> <path>): the path as a Windows program under Wine
# sees it (the root of the host's file system is drive Z:).
function(windows_path out path)
  string(REPLACE "/" "\\" native "${path}")
  set(${out} "Z:${native}" PARENT_SCOPE)
endfunction()

# windows_sound_device(<test>): DirectSound needs an audio device: under Wine
# its ALSA driver plays to the "default" PCM device of this configuration,
# which drops what it gets (HOME points ALSA at it alone; Wine's other audio
# driver is turned off).
function(windows_sound_device test)
  set(sound_home ${CMAKE_BINARY_DIR}/alsa-home)
  file(CONFIGURE OUTPUT ${sound_home}/.asoundrc CONTENT [[
# Written by the build for the tests of the wave player.
pcm.!default {
  type plug
  slave {
    pcm "null"
    format FLOAT_LE
    rate 48000
    channels 2
  }
}
]])
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
    "HOME=${sound_home}"
    # One value: Wine's own list separator, escaped from CMake's lists.
    "WINEDLLOVERRIDES=mscoree,mshtml=\\;winepulse.drv=d")
  set_property(TEST ${test} PROPERTY ENVIRONMENT_MODIFICATION
    "XDG_CONFIG_HOME=unset:" "ALSA_CONFIG_PATH=unset:")
endfunction()
