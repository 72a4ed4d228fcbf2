function(korvane_set_warnings target)
    target_compile_options(${target} INTERFACE
        -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
        -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
        -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
        # Off on the Qt targets: under -O2 GCC 12 takes Qt's inline d-pointer
        # accessors (QScopedPointer, QWidget::d_func) for possible nulls at
        # every call site. The core, platform/linux and the tools keep it.
        $<$<NOT:$<BOOL:$<TARGET_PROPERTY:KORVANE_QT_TARGET>>>:-Wnull-dereference>)
    if(KORVANE_WERROR)
        target_compile_options(${target} INTERFACE -Werror)
    endif()
endfunction()

# Debian's hardening for every program: stack protector, fortified C
# library calls where the optimiser can check them (the sanitizers bring
# their own checks), read-only relocations bound at start.
function(korvane_set_hardening target)
    target_compile_options(${target} INTERFACE -fstack-protector-strong)
    if(NOT KORVANE_SANITIZE AND NOT KORVANE_BUILD_FUZZERS)
        # Undefined first: some compilers define a level of their own.
        target_compile_options(${target} INTERFACE
            $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
    endif()
    target_link_options(${target} INTERFACE -Wl,-z,relro -Wl,-z,now)
endfunction()

# Adds every direct subfolder of the current folder that has a CMakeLists.txt,
# so that a new tool or test folder needs no edit of a shared file.
function(korvane_add_subfolders)
    file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
         ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    foreach(child ${children})
        if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
           AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

# Marks targets built on Qt (see korvane_set_warnings).
function(korvane_qt_targets)
    set_target_properties(${ARGN} PROPERTIES KORVANE_QT_TARGET ON)
endfunction()
