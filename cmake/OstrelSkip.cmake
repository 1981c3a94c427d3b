# ostrel_skipped(out rel skip): TRUE when the folder `rel` (relative to the source root, e.g.
# "src/race/track") is left out by the list `skip`. Each entry is a folder name or a run of them
# ("race", "race/track") matched whole against the folders along `rel`: "race" leaves out
# src/race/*, tests/race/* and bench/race, never src/raceway. Only the part below the source
# root counts, so where the checkout itself lives never matters.
function(ostrel_skipped out rel skip)
  set(result FALSE)
  foreach(s IN LISTS skip)
    string(STRIP "${s}" s)
    string(REGEX REPLACE "^/+|/+$" "" s "${s}")
    if(NOT s STREQUAL "")
      string(FIND "/${rel}/" "/${s}/" at)
      if(NOT at EQUAL -1)
        set(result TRUE)
      endif()
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()
