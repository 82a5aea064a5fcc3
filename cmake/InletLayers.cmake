# The library's layers, each a target of its own that sees only the headers of the layers it
# links (docs/architecture.md). Headers are included relative to the repository root
# ("core/Pump.h"), so a layer cannot be given the root itself: it gets a view instead, a folder
# in the build tree that holds links to its own folder and to those of the layers it may use, and
# nothing else. Including a header of any other layer is then "file not found".
#
# Set INLET_LAYER_FOLDERS to the folders of every layer before the first call: a layer's sources
# are those below its folder that belong to no layer nested in it (platform/host in platform).

# Global properties: INLET_LAYERS (the layers, lowest first) and, for each, its FOLDER, what it
# SEES and what it PASSES on to a layer that links it (itself and its PUBLIC links).

# Links a layer's target (inlet_<name>) to the layers below it and gives it its view.
#   inlet_layer_setup(<name> FOLDER <folder> [PUBLIC <layer>...] [PRIVATE <layer>...])
# PUBLIC: the layer's headers include theirs; PRIVATE: only its sources do.
function(inlet_layer_setup name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOLDER" "PUBLIC;PRIVATE")
  if(NOT arg_FOLDER)
    message(FATAL_ERROR "inlet_layer_setup(${name}): FOLDER is missing")
  endif()
  set(target inlet_${name})
  get_property(known GLOBAL PROPERTY INLET_LAYERS)
  # What this layer sees: itself, each link and what that link passes on.
  set(seen ${name})
  foreach(link IN LISTS arg_PUBLIC arg_PRIVATE)
    if(NOT link IN_LIST known)
      message(FATAL_ERROR "inlet: layer ${name} links ${link}, which is not a layer below it")
    endif()
    get_property(passed GLOBAL PROPERTY INLET_LAYER_${link}_PASSES)
    list(APPEND seen ${passed})
  endforeach()
  list(REMOVE_DUPLICATES seen)
  set(passes ${name})
  foreach(link IN LISTS arg_PUBLIC)
    get_property(passed GLOBAL PROPERTY INLET_LAYER_${link}_PASSES)
    list(APPEND passes ${passed})
  endforeach()
  list(REMOVE_DUPLICATES passes)
  set_property(GLOBAL APPEND PROPERTY INLET_LAYERS ${name})
  set_property(GLOBAL PROPERTY INLET_LAYER_${name}_FOLDER ${arg_FOLDER})
  set_property(GLOBAL PROPERTY INLET_LAYER_${name}_PASSES ${passes})
  set_property(GLOBAL PROPERTY INLET_LAYER_${name}_SEES ${seen})

  set(visible_folders)
  foreach(layer IN LISTS seen)
    get_property(folder GLOBAL PROPERTY INLET_LAYER_${layer}_FOLDER)
    list(APPEND visible_folders ${folder})
  endforeach()
  set(view ${PROJECT_BINARY_DIR}/layers/${name})
  _inlet_make_view(${view} "${visible_folders}")

  foreach(link IN LISTS arg_PUBLIC)
    target_link_libraries(${target} PUBLIC inlet_${link})
  endforeach()
  foreach(link IN LISTS arg_PRIVATE)
    target_link_libraries(${target} PRIVATE inlet_${link})
  endforeach()
  # The view is the layer's own: its dependents have views of their own. Installed, the headers
  # all lie below include/inlet, where a host includes them from.
  target_include_directories(${target} PRIVATE ${view}
                             INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
                                       $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/inlet>)
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_compile_options(${target} PRIVATE ${INLET_WARNINGS})
  # Static libraries a consumer may link into a shared one.
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON EXPORT_NAME ${name})
endfunction()

# A layer whose target is made here from the sources below its folder.
#   inlet_add_layer(<name> FOLDER <folder> [PUBLIC <layer>...] [PRIVATE <layer>...])
function(inlet_add_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOLDER" "PUBLIC;PRIVATE")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${arg_FOLDER}/*.cpp)
  foreach(other IN LISTS INLET_LAYER_FOLDERS)
    string(FIND "${other}" "${arg_FOLDER}/" at)
    if(at EQUAL 0)
      list(FILTER sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/${other}/")
    endif()
  endforeach()
  if(NOT sources)
    message(FATAL_ERROR "inlet: layer ${name} has no sources below ${arg_FOLDER}")
  endif()
  add_library(inlet_${name} STATIC ${sources})
  add_library(inlet::${name} ALIAS inlet_${name})
  inlet_layer_setup(${ARGV})
endfunction()

# Removes what an earlier configuration put in a view. Links are removed as links: nothing they
# point to is touched.
function(_inlet_clear_view dir)
  file(GLOB entries LIST_DIRECTORIES true ${dir}/*)
  foreach(entry IN LISTS entries)
    if(IS_SYMLINK ${entry})
      file(REMOVE ${entry})
    elseif(IS_DIRECTORY ${entry})
      _inlet_clear_view(${entry})
      # A real folder, empty now: nothing below it is left to follow.
      file(REMOVE_RECURSE ${entry})
    else()
      file(REMOVE ${entry})
    endif()
  endforeach()
endfunction()

# Links `rel` (a path below the source root) into the view whole, or, when a folder of a layer the
# view must not show lies below it, entry by entry, leaving that folder out.
function(_inlet_link_into_view view rel hidden)
  set(split FALSE)
  foreach(folder IN LISTS hidden)
    string(FIND "${folder}" "${rel}/" at)
    if(at EQUAL 0)
      set(split TRUE)
    endif()
  endforeach()
  if(NOT split)
    get_filename_component(parent ${view}/${rel} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${rel} ${view}/${rel} SYMBOLIC)
    return()
  endif()
  file(MAKE_DIRECTORY ${view}/${rel})
  # A new entry in the folder configures again, so the view keeps up with it.
  file(GLOB children CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR}
       ${PROJECT_SOURCE_DIR}/${rel}/*)
  foreach(child IN LISTS children)
    if(NOT child IN_LIST hidden)
      _inlet_link_into_view(${view} ${child} "${hidden}")
    endif()
  endforeach()
endfunction()

function(_inlet_make_view view visible_folders)
  file(MAKE_DIRECTORY ${view})
  _inlet_clear_view(${view})
  set(hidden ${INLET_LAYER_FOLDERS})
  list(REMOVE_ITEM hidden ${visible_folders})
  foreach(folder IN LISTS visible_folders)
    # A folder inside another visible one comes with it.
    set(inside FALSE)
    foreach(other IN LISTS visible_folders)
      string(FIND "${folder}" "${other}/" at)
      if(at EQUAL 0)
        set(inside TRUE)
      endif()
    endforeach()
    if(NOT inside)
      _inlet_link_into_view(${view} ${folder} "${hidden}")
    endif()
  endforeach()
endfunction()

# The test that the layers hold: each layer's target, compiled with its own include path, finds
# the headers of the layers it links and of none other, and `header`, included from the layer
# `from` below its owner `owner`, fails to compile (cmake/LayerCheck.cmake).
function(inlet_add_layer_test from header owner)
  get_property(layers GLOBAL PROPERTY INLET_LAYERS)
  set(args)
  set(probes)
  foreach(layer IN LISTS layers)
    get_property(folder GLOBAL PROPERTY INLET_LAYER_${layer}_FOLDER)
    get_property(sees GLOBAL PROPERTY INLET_LAYER_${layer}_SEES)
    # A header of the layer's own (not of a layer nested in it) stands for the layer.
    file(GLOB headers RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    if(NOT headers)
      file(GLOB_RECURSE headers RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${folder}/*.h)
      foreach(other IN LISTS INLET_LAYER_FOLDERS)
        string(FIND "${other}" "${folder}/" at)
        if(at EQUAL 0)
          list(FILTER headers EXCLUDE REGEX "^${other}/")
        endif()
      endforeach()
    endif()
    list(SORT headers)
    list(GET headers 0 probe)
    list(APPEND probes "${layer}=${probe}")
    string(REPLACE ";" "," sees "${sees}")
    list(APPEND args "-DLAYER_${layer}_SEES=${sees}"
         "-DLAYER_${layer}_INCLUDES=$<JOIN:$<TARGET_PROPERTY:inlet_${layer},INCLUDE_DIRECTORIES>,|>"
         "-DLAYER_${layer}_FOLDER=${folder}")
  endforeach()
  string(REPLACE ";" "," layer_list "${layers}")
  string(REPLACE ";" "," probe_list "${probes}")
  add_test(NAME Layers.EachLayerSeesOnlyTheLayersItLinks
           COMMAND ${CMAKE_COMMAND} -DCXX=${CMAKE_CXX_COMPILER} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                   -DWORK_DIR=${PROJECT_BINARY_DIR}/layer-check -DLAYERS=${layer_list}
                   -DPROBES=${probe_list} -DUPWARD_FROM=${from} -DUPWARD_HEADER=${header}
                   -DUPWARD_OWNER=${owner} ${args} -P ${PROJECT_SOURCE_DIR}/cmake/LayerCheck.cmake)
  set_tests_properties(Layers.EachLayerSeesOnlyTheLayersItLinks PROPERTIES TIMEOUT 120)
endfunction()
