# Reads cmake/layers.txt and makes one library per library folder: tavrel_<folder>, an object
# library of the folder's sources (an interface library where it has only headers), linked to the
# libraries it may use. A folder's headers are reached as "<folder>/name.h" through a staging
# folder that holds that folder alone, so a source sees only the folders its library links: an
# include of a folder it may not use fails to compile.

set(TAVREL_LAYERS_FILE ${PROJECT_SOURCE_DIR}/cmake/layers.txt)
set(TAVREL_LIBRARY_FOLDERS "")
file(STRINGS ${TAVREL_LAYERS_FILE} tavrel_layer_lines REGEX "^[a-z]")
foreach(line ${tavrel_layer_lines})
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(POP_FRONT fields kind folder)
  if(kind STREQUAL "header")  # a system header's includers, for scripts/check_layers.py
    continue()
  endif()
  set(TAVREL_USES_${folder} ${fields})
  set(TAVREL_KIND_${folder} ${kind})
  if(kind STREQUAL "library")
    list(APPEND TAVREL_LIBRARY_FOLDERS ${folder})
  endif()
endforeach()

# The include folder that shows FOLDER alone, as "<folder>/...".
function(tavrel_stage_folder folder out)
  set(stage ${CMAKE_BINARY_DIR}/layers/${folder})
  if(NOT EXISTS ${stage}/${folder})
    file(MAKE_DIRECTORY ${stage})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${stage}/${folder} SYMBOLIC)
  endif()
  set(${out} ${stage} PARENT_SCOPE)
endfunction()

# Kernel files carry their target in their name: NAME_avx2.cpp is compiled with -mavx2 -mpopcnt
# on x86-64 and NAME_neon.cpp with -mfpu=neon on 32-bit ARM (arm64 always has NEON); elsewhere
# they compile to nothing. NAME_c.cpp and NAME_sse2.cpp need no flag (SSE2 is part of x86-64).
# Only the kernel tables of such a file are seen outside it; the processor check of core/cpu.h
# decides at run time whether they run.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(TAVREL_AVX2_FLAGS -mavx2 -mpopcnt)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(arm|armv7)")
  set(TAVREL_NEON_FLAGS -mfpu=neon)
endif()
function(tavrel_kernel_flags sources)
  foreach(src ${sources})
    if(src MATCHES "_avx2\\.cpp$" AND TAVREL_AVX2_FLAGS)
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "${TAVREL_AVX2_FLAGS}")
    elseif(src MATCHES "_neon\\.cpp$" AND TAVREL_NEON_FLAGS)
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "${TAVREL_NEON_FLAGS}")
    endif()
  endforeach()
endfunction()

# tavrel_<folder> for a library folder, linked to what the table lets it use.
function(tavrel_add_layer folder)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  tavrel_kernel_flags("${sources}")
  tavrel_stage_folder(${folder} stage)
  set(uses "")
  foreach(dep ${TAVREL_USES_${folder}})
    if(TAVREL_KIND_${dep} STREQUAL "library")
      list(APPEND uses tavrel_${dep})
    endif()
  endforeach()
  if(sources)
    add_library(tavrel_${folder} OBJECT ${sources})
    target_include_directories(tavrel_${folder} PUBLIC ${stage})
    target_link_libraries(tavrel_${folder} PUBLIC ${uses})
  else()
    add_library(tavrel_${folder} INTERFACE)
    target_include_directories(tavrel_${folder} INTERFACE ${stage})
    target_link_libraries(tavrel_${folder} INTERFACE ${uses})
  endif()
endfunction()
