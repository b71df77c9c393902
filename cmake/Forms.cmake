# Form resources: compiles text forms into binary forms at build time and links them into a target,
# where ReadFormResource finds them by the class name of their root component.
#
#   pck_add_forms(<target> FORMS <text forms...> [DATA_DIR <folder>] [DEPENDS <files or targets...>])
#
# DATA_DIR is where the stored data components' StoredData files are found (default: the folder of
# each form). The stored data files are dependencies of the compiled forms; files that are produced
# by the build may also be named in DEPENDS, together with the targets producing them. The target
# must be an executable (or take the generated sources itself): each form becomes a source file
# whose static initialiser registers the form, on Windows a resource script that links it as an
# RT_RCDATA resource named after its class.

set(PCK_FORMS_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedForm.cmake)
set(PCK_FORMS_RESOURCE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedFormResource.cmake)

function(pck_add_forms target)
  cmake_parse_arguments(ARG "" "DATA_DIR" "FORMS;DEPENDS" ${ARGN})
  if(NOT ARG_FORMS)
    message(FATAL_ERROR "pck_add_forms(${target}): no FORMS given")
  endif()
  set(outDir ${CMAKE_CURRENT_BINARY_DIR}/forms)
  file(MAKE_DIRECTORY ${outDir})
  set(dataArgs)
  if(ARG_DATA_DIR)
    get_filename_component(dataDir ${ARG_DATA_DIR} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(dataArgs --data-dir ${dataDir})
  endif()
  foreach(form IN LISTS ARG_FORMS)
    get_filename_component(formPath ${form} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(stem ${form} NAME_WE)
    set(binary ${outDir}/${stem}.bin)
    if(WIN32)
      # A Windows program carries its forms as RT_RCDATA resources named after their class.
      set(source ${outDir}/${stem}_form.rc)
      set(embedScript ${PCK_FORMS_RESOURCE_SCRIPT})
    else()
      set(source ${outDir}/${stem}_form.cpp)
      set(embedScript ${PCK_FORMS_EMBED_SCRIPT})
    endif()
    add_custom_command(
      OUTPUT ${binary}
      COMMAND $<TARGET_FILE:host_formc> ${dataArgs} --depfile ${binary}.d ${formPath} ${binary}
      DEPENDS $<TARGET_FILE:host_formc> ${formPath} ${ARG_DEPENDS}
      DEPFILE ${binary}.d
      COMMENT "Compiling form ${form}"
      VERBATIM)
    add_custom_command(
      OUTPUT ${source}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${binary} -DOUTPUT=${source} -DSYMBOL=${stem} -P ${embedScript}
      DEPENDS ${binary} ${embedScript}
      COMMENT "Embedding form ${form}"
      VERBATIM)
    target_sources(${target} PRIVATE ${source})
  endforeach()
  target_link_libraries(${target} PRIVATE platform_classes)
endfunction()
