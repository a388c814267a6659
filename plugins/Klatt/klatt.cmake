# Sources of the formant synthesiser: filter set-up per frame, the glottal
# source and its pulse shape, the per-sample network, and the primitive.
set(klatt_sources
  ${CMAKE_CURRENT_LIST_DIR}/klattfilters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/klattglottal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/klattsynth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/klattprimitive.cpp
)
target_sources(plovexcore PRIVATE ${klatt_sources})
float_rules(${klatt_sources})
