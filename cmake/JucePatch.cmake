# Copies an installed JUCE module into the build tree with one of the project's patches applied.
# The copy is refreshed at every configure; files whose content did not change keep their time
# stamps, so an unchanged patch rebuilds nothing. The patch names its files from the module's
# folder down (a/<module>/...).
function(bt_patch_juce_module module patch_file patched_dir)
  set(work ${CMAKE_BINARY_DIR}/juce-patched-work)
  file(REMOVE_RECURSE ${work})
  file(COPY ${JUCE_MODULES_DIR}/${module} DESTINATION ${work})
  execute_process(
    COMMAND patch -p1 --forward --batch --silent -i ${patch_file}
    WORKING_DIRECTORY ${work}
    RESULT_VARIABLE rc
    OUTPUT_VARIABLE out
    ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${patch_file} does not apply to ${JUCE_MODULES_DIR}/${module}:\n${out}")
  endif()
  file(GLOB_RECURSE files RELATIVE ${work} ${work}/*)
  foreach(f IN LISTS files)
    get_filename_component(dir ${patched_dir}/${f} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(COPY_FILE ${work}/${f} ${patched_dir}/${f} ONLY_IF_DIFFERENT)
  endforeach()
  file(REMOVE_RECURSE ${work})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patch_file})
endfunction()
