# Fails when a source file includes what its layer must not see:
#  - the stages and the ports (core/assembly, survey, positioning, smoothing, zones, ports) never
#    include the store (core/store/) or the live output (core/output/): they speak the model's
#    values (core/model/), the store implements their ports, and the output is told of what they
#    compute by the pipeline;
#  - the model (core/model/) includes nothing of velk but itself, the protocol's values and the
#    ordered map: the standard library only, so that every layer may speak it;
#  - nothing outside the store (src/core/store/) and its own tests (tests/core/store/) includes
#    its internals (core/store/detail/): the rest of velk sees the session file, the reader, the
#    lock and the ports the store implements;
#  - production code never includes the store's test-only readback.
# Run as: cmake -DSOURCE_DIR=<repository> -P include_rules.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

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
    check_includes(${file} "core/store/")
    check_includes(${file} "core/output/")
  endforeach()
endforeach()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/core/model/*.h
     ${SOURCE_DIR}/src/core/model/*.cpp)
foreach(file IN LISTS files)
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"core/")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "\"core/(model/|protocol/|runtime/ordered_map\\.h)")
      string(STRIP "${line}" line)
      list(APPEND broken "${file}: ${line}")
    endif()
  endforeach()
endforeach()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp)
foreach(file IN LISTS sources)
  if(NOT file IN_LIST readback_allowed)
    check_includes(${file} "core/store/store_readback.h")
  endif()
endforeach()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp
     ${SOURCE_DIR}/tests/*.h ${SOURCE_DIR}/tests/*.cpp ${SOURCE_DIR}/bench/*.h
     ${SOURCE_DIR}/bench/*.cpp)
foreach(file IN LISTS files)
  if(NOT file MATCHES "^(src|tests)/core/store/")
    check_includes(${file} "core/store/detail/")
  endif()
endforeach()

if(broken)
  list(JOIN broken "\n  " text)
  message(FATAL_ERROR "includes across a layer's boundary:\n  ${text}")
endif()
message(STATUS "include rules hold")
