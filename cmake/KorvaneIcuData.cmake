# Script mode: cuts the system's ICU data down to the items a statically
# linked command needs and writes it as an assembly file that defines ICU's
# data entry point, as ICU's own build does with genccode.
#   cmake -DARCHIVE=libicudata.a -DAR=ar -DOBJCOPY=objcopy -DICUPKG=icupkg
#         -DGENCCODE=genccode -DPACKAGE=icudt72l -DITEMS="a;b" -DOUT=dir
#         -P KorvaneIcuData.cmake
foreach(variable ARCHIVE AR OBJCOPY ICUPKG GENCCODE PACKAGE ITEMS OUT)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "KorvaneIcuData: ${variable} is not set")
    endif()
endforeach()

set(work ${OUT}/work)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/items)

function(run)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${work}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "KorvaneIcuData: '${command}' failed (${result}):\n${output}")
    endif()
endfunction()

# The archive holds one object whose read-only data is the whole ICU data
# package; icupkg checks its header, so a different layout fails loudly.
run(${AR} x ${ARCHIVE} ${PACKAGE}_dat.o)
# icupkg wants the package under its own name.
file(MAKE_DIRECTORY ${work}/full)
run(${OBJCOPY} -O binary --only-section=.rodata ${PACKAGE}_dat.o full/${PACKAGE}.dat)

set(list "")
# Values given with -D are cache entries, which foreach(IN LISTS) does not see.
set(items ${ITEMS})
foreach(item IN LISTS items)
    run(${ICUPKG} -x ${item} -d items full/${PACKAGE}.dat)
    string(APPEND list "${item}\n")
endforeach()
file(WRITE ${work}/items.txt "${list}")
# The break-rule index names every rule file and dictionary; only the
# grapheme rules are kept, so the other names are left dangling on purpose.
file(MAKE_DIRECTORY ${work}/package)
run(${ICUPKG} --ignore-deps -a items.txt -s items new package/${PACKAGE}.dat)
string(REGEX REPLACE "[lb]$" "" entry ${PACKAGE})
run(${GENCCODE} -q -a gcc -e ${entry} -d ${OUT} package/${PACKAGE}.dat)
file(REMOVE_RECURSE ${work})
