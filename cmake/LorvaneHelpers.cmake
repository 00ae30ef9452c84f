include(GoogleTest)

# lorvane_library(NAME SOURCES... [LIBS ...] [PUBLIC_LIBS ...])
# A static, position-independent library of our own code with the project's warnings.
function(lorvane_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${LORVANE_WARNINGS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_LIBS})
endfunction()

# lorvane_test(NAME SOURCES... [LIBS ...] [LABELS ...] [GUI])
# One GoogleTest executable registered with CTest; every test runs headless.
# GUI: the test shows widgets, and gets the screens' shared set-up of
# tests/support/ (the test window, a person signed in).
function(lorvane_test name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${LORVANE_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} lorvane_test_support GTest::gtest GTest::gmock)
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE $<TARGET_NAME_IF_EXISTS:lorvane_test_portal>)
  endif()
  # The platform layer's and the servers' tests, which the sanitizer run builds.
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(rel MATCHES "^tests/(platform|server|school_server)(/|$)")
    if(NOT TARGET platform_tests)
      add_custom_target(platform_tests)
    endif()
    add_dependencies(platform_tests ${name})
  endif()
  # Every property takes one value: discovery spreads a list over the
  # arguments that follow it, which once cost every test its time limit.
  # A test that hangs fails at the limit, named, instead of holding the run.
  set(label_properties)
  if(ARG_LABELS)
    set(label_properties LABELS ${ARG_LABELS})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${label_properties} ENVIRONMENT QT_QPA_PLATFORM=offscreen
               TIMEOUT 300)
endfunction()

# lorvane_bench(NAME SOURCES... [LIBS ...])
function(lorvane_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${LORVANE_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()

# Adds every immediate sub-folder of the current folder that holds a CMakeLists.txt,
# so that each module's owner keeps its own build file.
# Folders that need the widget toolkit (screens, documents, the engine and its
# plug-ins, and their tests). A core-only build leaves them out.
set(LORVANE_UI_FOLDERS
  lib/theme lib/widgets lib/screens lib/main lib/root lib/utils/document_export
  platform/engine platform/plugins platform/web_pages host
  tests/host tests/platform/engine tests/platform/plugins tests/platform/web_pages
  tests/lib/looks tests/lib/theme tests/lib/widgets tests/lib/shell tests/lib/screens_shared tests/lib/screens_auth
  tests/lib/screens_home tests/lib/main tests/lib/documents tests/lib/root
  tests/lib/screens_admin_import tests/bridge
  tests/lib/screens_admin
  tests/lib/screens_admin_students
  tests/lib/screens_admin_timetable
  tests/lib/screens_admin_settings
  tests/lib/screens_accountant
  bench/documents bench/admin_students)

function(lorvane_is_ui_folder dir result)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
  set(${result} FALSE PARENT_SCOPE)
  # Every screen's tests drive widgets, so their folders need not be listed one by one.
  if(rel MATCHES "^tests/lib/screens_")
    set(${result} TRUE PARENT_SCOPE)
  endif()
  foreach(ui ${LORVANE_UI_FOLDERS})
    if(rel STREQUAL ui OR rel MATCHES "^${ui}/")
      set(${result} TRUE PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

function(lorvane_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      lorvane_is_ui_folder(${CMAKE_CURRENT_SOURCE_DIR}/${child} is_ui)
      if(NOT (LORVANE_CORE_ONLY AND is_ui))
        add_subdirectory(${child})
      endif()
    endif()
  endforeach()
endfunction()

# lorvane_app_part(NAME SOURCES... [LIBS ...] [PUBLIC_LIBS ...] [UI])
# One layer of the application library. UI parts are skipped in core-only builds.
function(lorvane_app_part name)
  cmake_parse_arguments(ARG "UI" "" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  if(ARG_UI AND LORVANE_CORE_ONLY)
    return()
  endif()
  lorvane_library(${name} SOURCES ${ARG_SOURCES} LIBS ${ARG_LIBS} PUBLIC_LIBS ${ARG_PUBLIC_LIBS})
  set_property(GLOBAL APPEND PROPERTY LORVANE_APP_PARTS ${name})
endfunction()

# Running moc over a target costs a step and a compilation even when none of its
# files declares a Qt object, which is so for most tests and many libraries.
# After every target exists, moc is kept only where a file that moc would read
# (a listed source or header, or the header beside a source) asks for it.
function(lorvane_collect_targets dir result)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    lorvane_collect_targets(${child} below)
    list(APPEND found ${below})
  endforeach()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

function(lorvane_automoc_only_where_needed)
  lorvane_collect_targets(${PROJECT_SOURCE_DIR} targets)
  # moc through a wrapper that leaves the compiler's own include folders off its
  # search path (see cmake/moc_without_system_headers.sh.in).
  get_target_property(real_moc Qt6::moc IMPORTED_LOCATION)
  set(LORVANE_REAL_MOC ${real_moc})
  set(LORVANE_MOC_DROPPED_CASES "")
  foreach(dir ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
    string(APPEND LORVANE_MOC_DROPPED_CASES "    '-I${dir}') ;;\n")
  endforeach()
  set(moc_wrapper ${PROJECT_BINARY_DIR}/moc_without_system_headers.sh)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/moc_without_system_headers.sh.in ${moc_wrapper}
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE @ONLY)
  foreach(target ${targets})
    get_target_property(automoc ${target} AUTOMOC)
    get_target_property(type ${target} TYPE)
    if(NOT automoc OR type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(needs_moc FALSE)
    foreach(source ${sources})
      if(source MATCHES "^\\$<")
        set(needs_moc TRUE)  # a generator expression: leave the target as it is
        break()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
      cmake_path(REMOVE_EXTENSION path LAST_ONLY OUTPUT_VARIABLE stem)
      foreach(candidate ${path} ${stem}.h ${stem}_p.h ${stem}.hpp)
        if(EXISTS ${candidate} AND NOT IS_DIRECTORY ${candidate})
          file(STRINGS ${candidate} hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|#include [\"<](moc_)?[A-Za-z0-9_]+\\.(moc|cpp)[\">]" LIMIT_COUNT 1)
          if(hits)
            set(needs_moc TRUE)
            break()
          endif()
        endif()
      endforeach()
      if(needs_moc)
        break()
      endif()
    endforeach()
    if(NOT needs_moc)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    elseif(real_moc)
      set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${moc_wrapper})
    endif()
  endforeach()
endfunction()
