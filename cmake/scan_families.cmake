# Reads the list of scan families, src/scan/families.txt, for the target
# processor and sets, in the caller's scope:
#   NIMBRAL_SCAN_SOURCES   the table's file and each family's file
#   NIMBRAL_SCAN_FAMILIES  the families' names, plainest first
# and writes scan_family_list.h into DIRECTORY: the families as an X-macro
# list, each with the test for whether this processor runs it.
#   nimbral_scan_families(DIRECTORY)
function(nimbral_scan_families directory)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(target x86-64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
    set(target arm64)
  elseif(EMSCRIPTEN)
    set(target wasm)
  else()
    set(target other)
  endif()

  set(folder ${PROJECT_SOURCE_DIR}/src/scan)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${folder}/families.txt)
  file(STRINGS ${folder}/families.txt lines REGEX "^[^#]")
  set(sources ${folder}/scan_family.cc)
  set(names)
  set(entries)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
    list(LENGTH fields count)
    if(NOT count EQUAL 4)
      message(FATAL_ERROR "families.txt: not name, file, built for and feature: ${line}")
    endif()
    list(GET fields 0 name)
    list(GET fields 1 file)
    list(GET fields 2 built_for)
    list(GET fields 3 feature)
    if(NOT built_for STREQUAL "any" AND NOT built_for STREQUAL target)
      continue()
    endif()
    get_filename_component(stem ${file} NAME_WE)
    string(TOUPPER ${stem} symbol)
    if(feature STREQUAL "-")
      set(runs "true")
    else()
      # Asked at start, maybe before the run-time library has looked at
      # the processor.
      set(runs "(__builtin_cpu_init(), __builtin_cpu_supports(\"${feature}\"))")
    endif()
    list(APPEND sources ${folder}/${file})
    list(APPEND names ${name})
    string(APPEND entries "  FAMILY(${symbol}_SCAN, \"${name}\", ${runs}) \\\n")
  endforeach()

  file(CONFIGURE OUTPUT ${directory}/scan_family_list.h CONTENT
"// Written by CMake from src/scan/families.txt: the scan families this
// build holds, plainest first, each as FAMILY(symbol, name, whether this
// processor runs it).

#ifndef NIMBRAL_SCAN_FAMILY_LIST_H_
#define NIMBRAL_SCAN_FAMILY_LIST_H_

#define NIMBRAL_SCAN_FAMILY_LIST(FAMILY) \\
${entries}
#endif  // NIMBRAL_SCAN_FAMILY_LIST_H_
" @ONLY)
  set(NIMBRAL_SCAN_SOURCES ${sources} PARENT_SCOPE)
  set(NIMBRAL_SCAN_FAMILIES ${names} PARENT_SCOPE)
endfunction()
