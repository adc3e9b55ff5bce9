# Precompiled headers: the Qt, GStreamer and GoogleTest headers cost most of the compile time of
# a source file, so each is parsed once for a whole group of targets.
option(XQ_PRECOMPILED_HEADERS "Precompile the Qt, GStreamer and GoogleTest headers" ON)

# xq_precompile(<target> HEADERS <header>...)  precompiles these headers for the target;
# xq_precompile(<target> REUSE_FROM <other>)   uses the other target's, which must be built with
#                                              the same compiler options.
function(xq_precompile target)
  cmake_parse_arguments(P "" "REUSE_FROM" "HEADERS" ${ARGN})
  if(NOT XQ_PRECOMPILED_HEADERS)
    return()
  endif()
  if(P_REUSE_FROM)
    target_precompile_headers(${target} REUSE_FROM ${P_REUSE_FROM})
  else()
    target_precompile_headers(${target} PRIVATE ${P_HEADERS})
  endif()
endfunction()
