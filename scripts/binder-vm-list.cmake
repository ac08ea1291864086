# The tests of a cross build as a list that the arm64 guest of
# scripts/binder-vm.sh runs with its busybox shell, which has no CTest:
#
#   cmake -DJSON=FILE -DEMULATOR=PATH -DOUT=FILE -P scripts/binder-vm-list.cmake
#
# JSON is `ctest --show-only=json-v1` of the build. Each test that CTest
# starts through EMULATOR (the target's programs) becomes one line of OUT:
# its name, a tab, its working folder, a tab, and the shell words of its
# command with its timeout and environment. The rest start programs of this
# machine (bash, nm), which an arm64 guest cannot run: each is printed as
# left out.
cmake_minimum_required(VERSION 3.22)
file(READ "${JSON}" json)
string(JSON count LENGTH "${json}" tests)
set(lines "")
math(EXPR last "${count} - 1")

# A word quoted for the shell: ' becomes '\''.
function(shell_word out word)
  string(REPLACE "'" "'\\''" word "${word}")
  set(${out} "'${word}'" PARENT_SCOPE)
endfunction()

foreach(i RANGE ${last})
  string(JSON name GET "${json}" tests ${i} name)
  string(JSON words LENGTH "${json}" tests ${i} command)
  string(JSON program GET "${json}" tests ${i} command 0)
  if(NOT program STREQUAL "${EMULATOR}")
    message("binder-vm:   ${name}: runs ${program}, a program of this machine")
    continue()
  endif()
  set(dir "")
  set(timeout 1500)
  set(env "")
  string(JSON nprops LENGTH "${json}" tests ${i} properties)
  if(nprops GREATER 0)
    math(EXPR lastprop "${nprops} - 1")
    foreach(p RANGE ${lastprop})
      string(JSON pname GET "${json}" tests ${i} properties ${p} name)
      if(pname STREQUAL "WORKING_DIRECTORY")
        string(JSON dir GET "${json}" tests ${i} properties ${p} value)
      elseif(pname STREQUAL "TIMEOUT")
        string(JSON timeout GET "${json}" tests ${i} properties ${p} value)
      elseif(pname STREQUAL "ENVIRONMENT")
        string(JSON nenv LENGTH "${json}" tests ${i} properties ${p} value)
        math(EXPR lastenv "${nenv} - 1")
        foreach(e RANGE ${lastenv})
          string(JSON assignment GET "${json}" tests ${i} properties ${p} value ${e})
          shell_word(assignment "${assignment}")
          string(APPEND env " ${assignment}")
        endforeach()
      endif()
    endforeach()
  endif()
  if(dir STREQUAL "")
    message("binder-vm:   ${name}: no working folder")
    continue()
  endif()
  string(REGEX REPLACE "\\..*" "" timeout "${timeout}")
  set(command "timeout ${timeout} env${env}")
  math(EXPR lastword "${words} - 1")
  foreach(w RANGE ${lastword})
    string(JSON word GET "${json}" tests ${i} command ${w})
    shell_word(word "${word}")
    string(APPEND command " ${word}")
  endforeach()
  string(APPEND lines "${name}\t${dir}\t${command}\n")
endforeach()
file(WRITE "${OUT}" "${lines}")
