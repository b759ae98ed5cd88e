# kxasm_module(<target> SOURCE <file.kxs> [OUTPUT <NAME.KX>] [MAP])
# Assembles a module source at build time into the output folder (where the
# engine's module search finds it when that folder is on the macro path).
# Include this file from any CMakeLists; the assembler program is resolved by
# target name, so the order in which folders are added does not matter.
function(kxasm_module target)
  cmake_parse_arguments(K "MAP" "SOURCE;OUTPUT" "" ${ARGN})
  if(NOT K_SOURCE)
    message(FATAL_ERROR "kxasm_module(${target}): SOURCE is required")
  endif()
  get_filename_component(src ${K_SOURCE} ABSOLUTE)
  if(NOT K_OUTPUT)
    get_filename_component(stem ${K_SOURCE} NAME_WE)
    set(K_OUTPUT ${stem}.KX)
  endif()
  set(out ${WOLQ_OUT}/${K_OUTPUT})
  set(outs ${out})
  set(args -o ${out})
  if(K_MAP)
    list(APPEND args -m ${out}.map)
    list(APPEND outs ${out}.map)
  endif()
  add_custom_command(OUTPUT ${outs}
    COMMAND kxasm_cli ${args} ${src}
    DEPENDS ${src} kxasm_cli
    COMMENT "Assembling ${K_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${outs})
endfunction()
