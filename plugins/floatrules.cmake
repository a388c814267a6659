# float_rules(source...): the numeric modules' sources give the same bits on
# every compiler and target: no fused multiply-adds, and on 32-bit x86 SSE
# arithmetic instead of the x87's extended registers.
function(float_rules)
  set(options -ffp-contract=off)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$")
    list(APPEND options -msse2 -mfpmath=sse)
  endif()
  set_property(SOURCE ${ARGN} TARGET_DIRECTORY plovexcore APPEND PROPERTY COMPILE_OPTIONS ${options})
endfunction()

# vectorised(source...): loops over float arrays are vectorised in optimised
# builds; the float rules keep each lane's arithmetic that of the scalar code.
# Clang vectorises at -O2 already; GCC needs asking.
function(vectorised)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_property(SOURCE ${ARGN} TARGET_DIRECTORY plovexcore APPEND PROPERTY COMPILE_OPTIONS
                 -ftree-vectorize -fvect-cost-model=dynamic)
  endif()
endfunction()
