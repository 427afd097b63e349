# tarnwell_platform_forms(LIST) picks the platform's form of each source in the
# list LIST names: X_windows.cpp replaces X.cpp on Windows and is dropped
# elsewhere.
function(tarnwell_platform_forms list)
  set(result)
  foreach(source ${${list}})
    if(source MATCHES "_windows\\.cpp$")
      if(WIN32)
        list(APPEND result ${source})
      endif()
      continue()
    endif()
    string(REGEX REPLACE "\\.cpp$" "_windows.cpp" windows_form ${source})
    if(NOT (WIN32 AND EXISTS ${windows_form}))
      list(APPEND result ${source})
    endif()
  endforeach()
  set(${list} ${result} PARENT_SCOPE)
endfunction()

# tarnwell_module(NAME DEPS...) makes a static library of every .cpp in the
# calling folder, so a module's sources can be added without touching CMake.
# Each module needs a row in cmake/Layering.cmake that allows its DEPS.
#
# A file NAME_windows.cpp is the Windows form of NAME.cpp: on Windows it takes
# that file's place, elsewhere it is left out.
function(tarnwell_module name)
  set_property(GLOBAL APPEND PROPERTY TARNWELL_MODULES ${name})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  tarnwell_platform_forms(sources)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# tarnwell_checked(NAME) puts a library made with add_library (its own source
# list, a Windows form) under the layering check as tarnwell_module does: it
# needs a row in cmake/Layering.cmake, and its links must keep to it.
function(tarnwell_checked name)
  set_property(GLOBAL APPEND PROPERTY TARNWELL_MODULES ${name})
endfunction()

# tarnwell_subdirectories() adds every direct subfolder that has a CMakeLists.txt
# (tests/, bench/ and fuzz/ hold one folder per module).
function(tarnwell_subdirectories)
  file(GLOB entries LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT entries)
  foreach(entry ${entries})
    if(IS_DIRECTORY ${entry} AND EXISTS ${entry}/CMakeLists.txt)
      add_subdirectory(${entry})
    endif()
  endforeach()
endfunction()

# tarnwell_test(NAME LIBS...) makes one GoogleTest executable of every .cpp in
# the calling folder and registers its tests with CTest.
function(tarnwell_test name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} DISCOVERY_TIMEOUT 60)
endfunction()

# tarnwell_preload(NAME SOURCE) makes a plain shared object that a test loads
# into the program under test with LD_PRELOAD; built without sanitizers, so a
# sanitizer build of the program accepts it.
function(tarnwell_preload name source)
  add_library(${name} MODULE ${source})
  set_target_properties(${name} PROPERTIES PREFIX "")
  target_compile_options(${name} PRIVATE -fno-sanitize=all)
  target_link_options(${name} PRIVATE -fno-sanitize=all)
  target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
endfunction()
