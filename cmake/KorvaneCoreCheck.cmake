# The layers, checked from the includes at configure time, so that an include
# that runs against them fails the build at once:
#   model -> settings; probe -> model, settings; store -> model, settings, probe.
# The core (these four folders) includes no Qt, no libudev and no kernel
# headers, and nothing of platform/, views/, app/ or tools/.
set(korvane_layer_settings "settings")
set(korvane_layer_model "settings;model")
set(korvane_layer_probe "settings;model;probe")
set(korvane_layer_store "settings;model;probe;store")
set(korvane_project_folders settings model probe store platform views app tools tests)

set(korvane_layer_errors "")
foreach(layer settings model probe store)
    file(GLOB_RECURSE layer_files RELATIVE ${PROJECT_SOURCE_DIR}
         ${PROJECT_SOURCE_DIR}/${layer}/*.h ${PROJECT_SOURCE_DIR}/${layer}/*.cpp)
    foreach(file ${layer_files})
        file(STRINGS ${PROJECT_SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include")
        foreach(line ${includes})
            if(line MATCHES "<(Q[A-Za-z]*|libudev\\.h|linux/[^>]*|sys/ioctl\\.h)>")
                string(APPEND korvane_layer_errors "\n  ${file}: ${line}")
            elseif(line MATCHES "\"([a-z_-]+)/[^\"]*\"")
                set(folder ${CMAKE_MATCH_1})
                list(FIND korvane_project_folders ${folder} is_project)
                list(FIND korvane_layer_${layer} ${folder} allowed)
                if(is_project GREATER -1 AND allowed EQUAL -1)
                    string(APPEND korvane_layer_errors "\n  ${file}: ${line}")
                endif()
            endif()
        endforeach()
    endforeach()
endforeach()
if(korvane_layer_errors)
    message(FATAL_ERROR "includes that run against the layers of the core:${korvane_layer_errors}")
endif()
