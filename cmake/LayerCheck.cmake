# Checks that inlet's layers hold (cmake/InletLayers.cmake). cmake -P with:
#   CXX, SOURCE_DIR, WORK_DIR (emptied first)
#   LAYERS             the layers, comma-separated
#   PROBES             layer=header pairs, a header of each layer's own
#   LAYER_<l>_INCLUDES the include path the layer's target compiles with, |-separated
#   LAYER_<l>_SEES     the layers it may use (itself included), comma-separated
#   LAYER_<l>_FOLDER   its folder
#   UPWARD_FROM, UPWARD_HEADER, UPWARD_OWNER   one include that runs upward, compiled for real
# With its own include path, each layer finds the headers of the layers it may use and of no
# other; the upward include fails to compile in the lower layer and compiles in its owner's; and
# no source of a layer reaches past its include path with a relative "../" include.
cmake_minimum_required(VERSION 3.21)

foreach(name CXX SOURCE_DIR WORK_DIR LAYERS PROBES UPWARD_FROM UPWARD_HEADER UPWARD_OWNER)
  if(NOT DEFINED ${name} OR "${${name}}" STREQUAL "")
    message(FATAL_ERROR "LayerCheck.cmake needs -D${name}=...")
  endif()
endforeach()
string(REPLACE "," ";" layers "${LAYERS}")
string(REPLACE "," ";" probes "${PROBES}")
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(include_flags layer out)
  string(REPLACE "|" ";" dirs "${LAYER_${layer}_INCLUDES}")
  set(flags)
  foreach(dir IN LISTS dirs)
    list(APPEND flags -I${dir})
  endforeach()
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

set(failures)

# One preprocessor run a layer tells which layers' headers it finds.
set(probe "")
foreach(entry IN LISTS probes)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 layer)
  list(GET pair 1 header)
  string(APPEND probe "#if __has_include(\"${header}\")\ninlet_layer_found ${layer}\n#endif\n")
endforeach()
file(WRITE ${WORK_DIR}/probe.cpp "${probe}")
foreach(layer IN LISTS layers)
  include_flags(${layer} flags)
  execute_process(COMMAND ${CXX} -std=c++20 -E -P ${flags} ${WORK_DIR}/probe.cpp
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    list(APPEND failures "the probe of layer ${layer} did not preprocess: ${err}")
    continue()
  endif()
  string(REGEX MATCHALL "inlet_layer_found [a-z_]+" found "${out}")
  list(TRANSFORM found REPLACE "^inlet_layer_found " "")
  string(REPLACE "," ";" allowed "${LAYER_${layer}_SEES}")
  foreach(other IN LISTS layers)
    if(other IN_LIST found AND NOT other IN_LIST allowed)
      list(APPEND failures "layer ${layer} finds the headers of ${other}, which it does not link")
    elseif(other IN_LIST allowed AND NOT other IN_LIST found)
      list(APPEND failures "layer ${layer} does not find the headers of ${other}, which it links")
    endif()
  endforeach()
endforeach()

# The upward include, compiled: an error below, fine in the layer that owns the header.
file(WRITE ${WORK_DIR}/upward.cpp "#include \"${UPWARD_HEADER}\"\n")
foreach(layer ${UPWARD_FROM} ${UPWARD_OWNER})
  include_flags(${layer} flags)
  execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only ${flags} ${WORK_DIR}/upward.cpp
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(layer STREQUAL UPWARD_FROM AND result EQUAL 0)
    list(APPEND failures "${UPWARD_HEADER} compiles in layer ${layer}, below its owner")
  elseif(layer STREQUAL UPWARD_FROM AND NOT err MATCHES "${UPWARD_HEADER}")
    list(APPEND failures "${UPWARD_HEADER} failed in layer ${layer} for another reason: ${err}")
  elseif(layer STREQUAL UPWARD_OWNER AND NOT result EQUAL 0)
    list(APPEND failures "${UPWARD_HEADER} does not compile in its own layer ${layer}: ${err}")
  endif()
endforeach()

# A relative include would find a file by its place in the source tree, past the include path.
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${LAYER_${layer}_FOLDER}/*.h
       ${SOURCE_DIR}/${LAYER_${layer}_FOLDER}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][.][.]/")
    if(lines)
      list(APPEND failures "${file} includes by a relative path: ${lines}")
    endif()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "The layers do not hold:\n  ${text}")
endif()
list(LENGTH layers count)
message(STATUS "${count} layers, each seeing only the layers it links")
