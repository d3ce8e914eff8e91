# Applies the project's warning set to one target.
function(graphinv_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(GRAPHINV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
