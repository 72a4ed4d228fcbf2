# Commands that are started often (korvane-report from timers, exporters and
# scripts; korvane-probe-dump in the test VM and the measuring scripts) spent
# most of their start in the dynamic loader, binding the shared C++ runtime
# (over 4000 symbol relocations) and ICU. They link both statically instead.
# ICU's data would add 31 MB; those commands only need the grapheme break
# rules, so a 15 KB package of just those is made at build time from the
# system's ICU data with ICU's own tools (icupkg, genccode from icu-devtools).
# The application links Qt, which brings the shared ICU, and keeps it; so do
# the sanitizer and fuzzing builds.
#
#   korvane_link_runtime_statically(<target>)
include(CheckLinkerFlag)
option(KORVANE_STATIC_RUNTIME
    "Link ICU and the C++ runtime statically into the command-line tools" ON)

set(KORVANE_STATIC_RUNTIME_IN_USE OFF)
if(KORVANE_STATIC_RUNTIME AND NOT KORVANE_SANITIZE AND NOT KORVANE_BUILD_FUZZERS)
    find_library(KORVANE_ICU_UC_ARCHIVE NAMES libicuuc.a)
    find_library(KORVANE_ICU_DATA_ARCHIVE NAMES libicudata.a)
    find_program(KORVANE_ICUPKG icupkg)
    find_program(KORVANE_GENCCODE genccode)
    foreach(need KORVANE_ICU_UC_ARCHIVE KORVANE_ICU_DATA_ARCHIVE KORVANE_ICUPKG KORVANE_GENCCODE
                 CMAKE_AR CMAKE_OBJCOPY)
        if(NOT ${need})
            message(FATAL_ERROR "${need} not found: install libicu-dev and icu-devtools "
                "(scripts/bootstrap does), or configure with -DKORVANE_STATIC_RUNTIME=OFF")
        endif()
    endforeach()
    set(KORVANE_STATIC_RUNTIME_IN_USE ON)

    string(REGEX MATCH "^[0-9]+" icu_major "${ICU_VERSION}")
    if(CMAKE_CXX_BYTE_ORDER STREQUAL "BIG_ENDIAN")
        set(icu_package icudt${icu_major}b)
    else()
        set(icu_package icudt${icu_major}l)
    endif()
    # Character (grapheme) breaks of the root locale: the rule index, the
    # root entry that names the rules, and the rules.
    set(icu_items brkitr/res_index.res brkitr/root.res brkitr/char.brk)
    set(icu_data_dir ${PROJECT_BINARY_DIR}/icu-data)
    set(KORVANE_ICU_DATA_SOURCE ${icu_data_dir}/${icu_package}_dat.S)
    add_custom_command(OUTPUT ${KORVANE_ICU_DATA_SOURCE}
        COMMAND ${CMAKE_COMMAND} -DARCHIVE=${KORVANE_ICU_DATA_ARCHIVE} -DAR=${CMAKE_AR}
            -DOBJCOPY=${CMAKE_OBJCOPY} -DICUPKG=${KORVANE_ICUPKG} -DGENCCODE=${KORVANE_GENCCODE}
            -DPACKAGE=${icu_package} "-DITEMS=${icu_items}" -DOUT=${icu_data_dir}
            -P ${PROJECT_SOURCE_DIR}/cmake/KorvaneIcuData.cmake
        DEPENDS ${KORVANE_ICU_DATA_ARCHIVE} ${PROJECT_SOURCE_DIR}/cmake/KorvaneIcuData.cmake
        COMMENT "Cutting ICU's data down to the grapheme break rules"
        VERBATIM)
    # Fewer pages to map and relocate at start: unused functions and data
    # dropped, and the relative relocations packed (glibc 2.36 and later
    # read them).
    set(KORVANE_START_LINK_OPTIONS -Wl,-O1 -Wl,--gc-sections)
    check_linker_flag(CXX -Wl,-z,pack-relative-relocs KORVANE_HAVE_PACKED_RELOCS)
    if(KORVANE_HAVE_PACKED_RELOCS)
        list(APPEND KORVANE_START_LINK_OPTIONS -Wl,-z,pack-relative-relocs)
    endif()
    target_compile_options(korvane_options INTERFACE
        $<$<COMPILE_LANGUAGE:CXX>:-ffunction-sections -fdata-sections>)
    enable_language(ASM)
    add_library(korvane_icu_grapheme_data OBJECT ${KORVANE_ICU_DATA_SOURCE})
endif()

# How korvane_core reaches ICU: the static archive for a target that asked
# for the static runtime, the shared library for every other one.
set(KORVANE_ICU_LINK
    "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:KORVANE_STATIC_RUNTIME>>>:ICU::uc>")
if(KORVANE_STATIC_RUNTIME_IN_USE)
    list(APPEND KORVANE_ICU_LINK
        "$<$<BOOL:$<TARGET_PROPERTY:KORVANE_STATIC_RUNTIME>>:${KORVANE_ICU_UC_ARCHIVE}>"
        "$<$<BOOL:$<TARGET_PROPERTY:KORVANE_STATIC_RUNTIME>>:${CMAKE_DL_LIBS}>")
endif()

function(korvane_link_runtime_statically target)
    if(NOT KORVANE_STATIC_RUNTIME_IN_USE)
        return()
    endif()
    set_property(TARGET ${target} PROPERTY KORVANE_STATIC_RUNTIME ON)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:korvane_icu_grapheme_data>)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc
        ${KORVANE_START_LINK_OPTIONS})
endfunction()
