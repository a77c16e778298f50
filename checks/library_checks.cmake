# vaultrix_library_checks(TARGET): the contract of a shipped shared library.
#
# The library's exported names are listed in <TARGET>.exports beside its
# CMakeLists.txt, one C name a line ('#' starts a comment). The list becomes
# the library's version script, so nothing else leaves it (inline library
# templates of the static code it links would otherwise be exported), and
# two tests guard the contract:
#   Exports.<TARGET>  the names `nm -D --defined-only` shows equal the list;
#   Headers.<TARGET>  every header under the library's include/ compiles on
#                     its own as C89, C99 and C++.
# A new library needs its list file and one call after its add_library; a
# shared library that only tests load says so with vaultrix_test_library(),
# unless a CMakeLists.txt in a tests/ directory defines it. The test
# Exports.EveryLibraryIsChecked names any other shared library without checks.

set(VAULTRIX_CHECKS_DIR ${CMAKE_CURRENT_LIST_DIR})

function(vaultrix_test_library target)
  set_property(TARGET ${target} PROPERTY VAULTRIX_LIBRARY_CHECKS "test only")
endfunction()

function(vaultrix_library_checks target)
  set_property(TARGET ${target} PROPERTY VAULTRIX_LIBRARY_CHECKS "checked")
  set(list_file ${CMAKE_CURRENT_SOURCE_DIR}/${target}.exports)
  if(NOT EXISTS ${list_file})
    message(FATAL_ERROR "${target}: the list of its exports, ${list_file}, is missing")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  file(STRINGS ${list_file} lines)
  set(globals "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(NOT line STREQUAL "")
      string(APPEND globals "    ${line};\n")
    endif()
  endforeach()
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  file(CONFIGURE OUTPUT ${map}
       CONTENT "/* Made from ${target}.exports. */\n{\n  global:\n${globals}  local: *;\n};\n")
  target_link_options(${target} PRIVATE "-Wl,--version-script=${map}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})

  if(NOT VAULTRIX_BUILD_TESTS)
    return()
  endif()
  add_test(NAME Exports.${target}
           COMMAND bash ${VAULTRIX_CHECKS_DIR}/check_exports.sh $<TARGET_FILE:${target}> ${list_file})
  set_tests_properties(Exports.${target} PROPERTIES LABELS library_checks)

  set(include_dir ${CMAKE_CURRENT_SOURCE_DIR}/include)
  file(GLOB_RECURSE headers RELATIVE ${include_dir} CONFIGURE_DEPENDS ${include_dir}/*.h)
  if(headers)
    vaultrix_header_test(Headers.${target} ${target} ${headers})
  endif()
endfunction()

# A test compiling each of HEADERS (names as a client includes them) on its
# own in the include directories TARGET gives its users.
function(vaultrix_header_test name target)
  set(dirs "$<TARGET_PROPERTY:${target},INTERFACE_INCLUDE_DIRECTORIES>")
  add_test(NAME ${name}
           COMMAND bash ${VAULTRIX_CHECKS_DIR}/check_headers.sh
                   --cc ${CMAKE_C_COMPILER} --cxx ${CMAKE_CXX_COMPILER}
                   --cxx-std c++${CMAKE_CXX_STANDARD}
                   "$<$<BOOL:${dirs}>:-I$<JOIN:${dirs},;-I>>" -- ${ARGN}
           COMMAND_EXPAND_LISTS)
  set_tests_properties(${name} PROPERTIES LABELS library_checks)
endfunction()

# The shared and module libraries of `dir` and its subdirectories that have
# no checks, leaving out those of tests/ directories.
function(vaultrix_unchecked_libraries dir out)
  set(found "")
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  if(dir MATCHES "/tests(/|$)")
    set(targets "")
  endif()
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    get_target_property(checks ${t} VAULTRIX_LIBRARY_CHECKS)
    if((type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY") AND NOT checks)
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    vaultrix_unchecked_libraries(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(vaultrix_every_library_checked)
  if(NOT VAULTRIX_BUILD_TESTS)
    return()
  endif()
  vaultrix_unchecked_libraries(${CMAKE_SOURCE_DIR} unchecked)
  add_test(NAME Exports.EveryLibraryIsChecked
           COMMAND bash ${VAULTRIX_CHECKS_DIR}/every_library_checked.sh ${unchecked})
  set_tests_properties(Exports.EveryLibraryIsChecked PROPERTIES LABELS library_checks)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vaultrix_every_library_checked)
