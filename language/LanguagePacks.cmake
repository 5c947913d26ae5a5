# Build steps that make language packs with the pack tool zvlangpack.

# zv_language_pack(<target> SCRIPT <script> OUTPUT <pack file> [FILES <pictures...>]): builds a pack with the tool.
function(zv_language_pack target)
  cmake_parse_arguments(P "" "SCRIPT;OUTPUT" "FILES" ${ARGN})
  add_custom_command(OUTPUT ${P_OUTPUT} COMMAND zvlangpack ${P_SCRIPT} ${P_OUTPUT}
                     DEPENDS zvlangpack ${P_SCRIPT} ${P_FILES} COMMENT "Language pack ${P_OUTPUT}")
  add_custom_target(${target} DEPENDS ${P_OUTPUT})
endfunction()

# zv_program_language(<target> SCRIPT <script>): compiles the script's resources into the program as its
# own language.
function(zv_program_language target)
  cmake_parse_arguments(P "" "SCRIPT" "" ${ARGN})
  set(pack ${CMAKE_CURRENT_BINARY_DIR}/${target}.program.pack)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}.program.cpp)
  add_custom_command(OUTPUT ${source} COMMAND zvlangpack ${P_SCRIPT} ${pack} --source ${source}
                     DEPENDS zvlangpack ${P_SCRIPT} COMMENT "Program language of ${target}")
  target_sources(${target} PRIVATE ${source})
endfunction()
