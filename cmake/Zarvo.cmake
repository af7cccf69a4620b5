# One static library per subsystem folder; its sources are the .cpp files found there.
# Headers are included from src/ as "folder/Name.h"; which folders a folder may include is the table
# of cmake/Layers.cmake. EXCLUDE names a regex of sources left out. DEPS are what the folder's headers
# need; PRIVATE_DEPS only its sources.
function(zarvo_library name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
  endif()
endfunction()

# A library that programs load when a role first needs it (platform/LoadedLibrary.h), so that what
# it links stays out of the roles that never use it; built into the library folder.
function(zarvo_loaded_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ZARVO_LIBRARY_DIR})
endfunction()

# One GoogleTest executable per tests/ folder (DIR when the sources lie elsewhere), registered with
# CTest test by test and labelled with the folder's name, or LABEL. A RUNNER (a command and its
# arguments) runs the tests and their listing.
function(zarvo_tests folder)
  cmake_parse_arguments(ARG "" "DIR;LABEL;ENVIRONMENT" "DEPS;RUNNER" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${folder})
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL ${folder})
  endif()
  set(target zarvo_${folder}_tests)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE zarvo_testsupport ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  if(ARG_RUNNER)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_RUNNER}")
  endif()
  # Each property takes one value here: the discovery flattens lists.
  set(properties TIMEOUT 300 LABELS ${ARG_LABEL})
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT ${ARG_ENVIRONMENT})
  endif()
  # Case tables are named by number: their values hold bytes (';', '[') that test names cannot.
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES ${properties})
endfunction()
