# Layering check: every `#include "..."` under src/ and apps/ may reach only down the dependency
# chain of docs/ARCHITECTURE.md ("Layers"):
#   platform <- game <- wheel <- race;  game <- level, traffic, terrain, analytics;
#   all of these <- scenes <- viewer, train <- apps;
# and inside platform/ and race/ between their folders:
#   platform: core <- physics, render, audio, agents, animation, effects, social, tween, ui;
#             physics <- navigation, splines, heightmap, vehicle;  render <- vcam;
#             navigation, splines <- bicycle;  distributed stands alone;
#   race:     track <- agents <- presentation, play.
# Run as `cmake -DROOT=<source root> -P tools/check_layers.cmake`; fails naming each file and line that
# reaches up (or across, to a folder beside it).
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "check_layers: pass -DROOT=<source root>")
endif()

# What each top folder may include, itself included.
set(allowed_platform platform)
set(allowed_game platform game)
set(allowed_wheel platform game wheel)
set(allowed_race platform game wheel race)
set(allowed_level platform game level)
set(allowed_traffic platform game traffic)
set(allowed_terrain platform game terrain)
set(allowed_analytics platform game analytics)
set(allowed_scenes platform game wheel race level traffic terrain analytics scenes)
set(allowed_viewer platform game wheel race level traffic terrain analytics scenes viewer)
set(allowed_train platform game wheel race level traffic terrain analytics scenes train)
set(allowed_apps platform game wheel race level traffic terrain analytics scenes viewer train apps)

# Top folders whose own folders are layered too, and what each of those may include of its
# siblings, itself included. Across top folders only the table above counts.
set(layered platform race)
set(allowed_platform/core core)
set(allowed_platform/distributed distributed)
foreach(sub physics render audio agents animation effects social tween ui)
  set(allowed_platform/${sub} core ${sub})
endforeach()
foreach(sub navigation splines heightmap vehicle)
  set(allowed_platform/${sub} core physics ${sub})
endforeach()
set(allowed_platform/vcam core render vcam)
set(allowed_platform/bicycle core physics navigation splines bicycle)
set(allowed_race/track track)
set(allowed_race/agents track agents)
set(allowed_race/presentation track agents presentation)
set(allowed_race/play track agents play)

# The layer of a path below src/ (or of an include): its top folder, or top/folder for a
# layered top folder.
function(layer_of path out)
  string(REGEX MATCH "^[^/]+" top "${path}")
  if(top IN_LIST layered AND path MATCHES "^[^/]+/([^/]+)/")
    set(top "${top}/${CMAKE_MATCH_1}")
  endif()
  set(${out} "${top}" PARENT_SCOPE)
endfunction()

# Whether `from` may include `to`, and the word for a fault: "up" when `to` lies above, else
# "across". Inside one layered top folder its own table counts; across top folders, the top one.
function(may_include from to out direction)
  string(REGEX MATCH "^[^/]+" from_top "${from}")
  string(REGEX MATCH "^[^/]+" to_top "${to}")
  if(NOT from_top STREQUAL to_top OR NOT from MATCHES "/")
    set(from ${from_top})
    set(to ${to_top})
  endif()
  string(REGEX REPLACE ".*/" "" from_name "${from}")
  string(REGEX REPLACE ".*/" "" to_name "${to}")
  set(${out} ${to} PARENT_SCOPE)
  if(to_name IN_LIST allowed_${from})
    set(${direction} "" PARENT_SCOPE)
  elseif(from_name IN_LIST allowed_${to})
    set(${direction} up PARENT_SCOPE)
  else()
    set(${direction} across PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/apps/*.h ${ROOT}/apps/*.cpp)
list(SORT files)
set(faults 0)
foreach(file IN LISTS files)
  if(file MATCHES "^apps/")
    set(layer apps)
  else()
    string(REGEX REPLACE "^src/" "" below "${file}")
    layer_of("${below}" layer)
  endif()
  if(NOT DEFINED allowed_${layer} OR layer IN_LIST layered)
    message(NOTICE "${file}: folder '${layer}' has no place in the layer chain; add it to tools/check_layers.cmake and docs/ARCHITECTURE.md")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  get_filename_component(dir ${ROOT}/${file} DIRECTORY)
  file(STRINGS ${ROOT}/${file} lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      continue()
    endif()
    set(inc "${CMAKE_MATCH_1}")
    # A header beside the file (apps/Command.h) is its own folder.
    if(EXISTS ${dir}/${inc} AND NOT inc MATCHES "/")
      continue()
    endif()
    layer_of("${inc}" target)
    may_include("${layer}" "${target}" target direction)
    if(direction)
      message(NOTICE "${file}:${number}: includes \"${inc}\": ${layer} must not reach ${direction} to ${target}")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()
list(LENGTH files count)
if(faults GREATER 0)
  message(FATAL_ERROR "check_layers: ${faults} include(s) against the layer chain")
endif()
message(STATUS "check_layers: ${count} files, every include follows the layer chain")
