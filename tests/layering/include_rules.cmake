# Fails when a source file includes what its layer must not see:
#  - the stages and the ports (core/assembly, survey, positioning, smoothing, zones, ports) never
#    include the live output (core/output/): they speak the model's values, and the output is
#    told of them by the pipeline;
#  - production code never includes the store's test-only readback.
# Run as: cmake -DSOURCE_DIR=<repository> -P include_rules.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

# The zone monitor is itself a sink of the live output (it follows the published tracks), so it
# is the one stage header that still sees it.
set(output_allowed src/core/zones/zone_monitor.h)
set(readback_allowed src/core/store/store_readback.h src/core/store/store_readback.cpp
                      src/core/store/measurement_store.cpp)

set(broken "")
function(check_includes relative pattern)
  file(STRINGS ${SOURCE_DIR}/${relative} lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"${pattern}")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    list(APPEND broken "${relative}: ${line}")
  endforeach()
  set(broken "${broken}" PARENT_SCOPE)
endfunction()

foreach(stage assembly survey positioning smoothing zones ports)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/core/${stage}/*.h
       ${SOURCE_DIR}/src/core/${stage}/*.cpp)
  foreach(file IN LISTS files)
    if(NOT file IN_LIST output_allowed)
      check_includes(${file} "core/output/")
    endif()
  endforeach()
endforeach()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp)
foreach(file IN LISTS sources)
  if(NOT file IN_LIST readback_allowed)
    check_includes(${file} "core/store/store_readback.h")
  endif()
endforeach()

if(broken)
  list(JOIN broken "\n  " text)
  message(FATAL_ERROR "includes across a layer's boundary:\n  ${text}")
endif()
message(STATUS "include rules hold")
