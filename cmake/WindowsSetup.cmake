# The Windows program, included from app/CMakeLists.txt: build-windows/app/setup.exe.
# The demo floppy's archive is appended by the Linux build's packer, given as
# TARNWELL_SETUPTOOL and TARNWELL_DEMO_FLOPPY (scripts/build-windows.sh sets
# both); without them the program is linked bare.
set(TARNWELL_SETUPTOOL "" CACHE FILEPATH "setuptool of a Linux build, to pack setup.exe")
set(TARNWELL_DEMO_FLOPPY "" CACHE FILEPATH "demo-floppy.img of a Linux build")

if(NOT TARGET vcl_win32)
  return()
endif()
# The manifest declares the program aware of each monitor's dpi.
enable_language(RC)
add_executable(setup WIN32 main.cpp windows/setup.rc)
set_property(SOURCE windows/setup.rc APPEND PROPERTY OBJECT_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/setup.manifest)
target_link_libraries(setup PRIVATE wizard cli vcl_win32)

if(TARNWELL_SETUPTOOL AND TARNWELL_DEMO_FLOPPY)
  set_property(TARGET setup APPEND PROPERTY LINK_DEPENDS ${TARNWELL_SETUPTOOL} ${TARNWELL_DEMO_FLOPPY})
  add_custom_command(TARGET setup POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${TARNWELL_SETUPTOOL} pack --host $<TARGET_FILE:setup>
            --image ${TARNWELL_DEMO_FLOPPY} --output $<TARGET_FILE:setup>
    COMMENT "Packing the demo boot floppy into setup.exe"
    VERBATIM)
endif()
