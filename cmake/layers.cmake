# The library's layers, bottom to top. Each is an object library built from
# src/<name>/*.cpp and may use only the layers it names; the layer_includes
# test reads this list back and fails on any include against it, so the
# direction below is checked, not only described.
#
#   base     the allocator seam and the error text; knows nothing of PDF
#   lex      bytes only: byte classes, searches, values, integers, edits
#   inflate  the Flate decoder
#   filter   the stream filters and their chains, Flate among them
#   model    the document model and the accessors for an object's bytes
#   load     the loader's stages that fill the model from a file
#   rules    what counts as active content and what each mode removes
#   scan     the report
#   output   the output buffer, the writer and the output file
#   sanitize the edits of each mode and the run that writes them out and
#            reads them back (through the scan) before they are put in place
#   api      the eight exports
set(QUARLEN_LAYERS base lex inflate filter model load rules scan output sanitize api)
set(QUARLEN_LAYER_base_USES)
set(QUARLEN_LAYER_lex_USES base)
set(QUARLEN_LAYER_inflate_USES)
set(QUARLEN_LAYER_filter_USES inflate lex base)
set(QUARLEN_LAYER_model_USES lex base)
set(QUARLEN_LAYER_load_USES model lex filter inflate base)
set(QUARLEN_LAYER_rules_USES model lex base)
set(QUARLEN_LAYER_scan_USES rules model lex base)
set(QUARLEN_LAYER_output_USES model lex base)
set(QUARLEN_LAYER_sanitize_USES output scan rules load model lex base)
set(QUARLEN_LAYER_api_USES sanitize scan output rules load model filter lex base)

set(QUARLEN_LAYER_OBJECTS)
set(QUARLEN_LAYER_MAP "")
foreach(layer ${QUARLEN_LAYERS})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/${layer}/*.cpp)
  add_library(quarlen_${layer} OBJECT ${sources})
  target_include_directories(quarlen_${layer}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR}/src)
  # Hidden by default, without exceptions: nothing may throw across the C
  # interface, and only the exports map's eight names leave the library.
  target_compile_options(quarlen_${layer} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden
                         -fno-exceptions -fno-rtti)
  foreach(dep ${QUARLEN_LAYER_${layer}_USES})
    target_link_libraries(quarlen_${layer} PUBLIC quarlen_${dep})
  endforeach()
  list(APPEND QUARLEN_LAYER_OBJECTS $<TARGET_OBJECTS:quarlen_${layer}>)
  string(APPEND QUARLEN_LAYER_MAP "${layer}:${QUARLEN_LAYER_${layer}_USES}\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/quarlen_layers.txt "${QUARLEN_LAYER_MAP}")

# Everything at once, for the test programs, fuzzers and benchmarks that
# reach internal functions.
add_library(quarlen_core INTERFACE)
target_include_directories(quarlen_core
  INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_sources(quarlen_core INTERFACE ${QUARLEN_LAYER_OBJECTS})

# The same sources as one list, for builds that compile them once more with
# flags of their own (the fuzz targets).
file(GLOB QUARLEN_CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*/*.cpp)
