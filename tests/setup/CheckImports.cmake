cmake_minimum_required(VERSION 3.25)
# What every shipped binary must be, read from the files themselves:
# - it imports only DLLs on the allow-list (everything listed is a KnownDLL, loaded from
#   the system folder whatever lies beside the program);
# - ASLR with a base relocation table to move it by, DEP, and on x64 high-entropy ASLR;
# - standard section and file alignment, and no section both writable and executable;
# - Setup.exe (MANIFESTED) carries its manifest: administrator rights, supported systems;
# - a MinGW build, whose images start without C runtime start-up code (MAPS, the link
#   maps), holds nothing that only that start-up code would run: static constructors or
#   destructors, thread-local data, CRT callbacks.
set(allowed kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll shlwapi.dll
            ole32.dll oleaut32.dll msvcrt.dll)
set(IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA 0x20)
set(IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE 0x40)
set(IMAGE_DLLCHARACTERISTICS_NX_COMPAT 0x100)

set(failures "")
macro(fail text)
  list(APPEND failures "${binary}: ${text}")
endmacro()

foreach(binary IN LISTS BINARIES)
  execute_process(COMMAND ${OBJDUMP} -p ${binary} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  execute_process(COMMAND ${OBJDUMP} -h ${binary} OUTPUT_VARIABLE sections RESULT_VARIABLE rc_h)
  if(NOT rc EQUAL 0 OR NOT rc_h EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${binary}")
  endif()

  string(REGEX MATCHALL "DLL Name: [^\r\n]+" names "${dump}")
  foreach(entry IN LISTS names)
    string(REPLACE "DLL Name: " "" dll "${entry}")
    string(TOLOWER "${dll}" dll)
    if(NOT dll IN_LIST allowed)
      fail("imports ${dll}, which is not on the allow-list")
    endif()
    message(STATUS "${binary}: ${dll}")
  endforeach()

  if(NOT dump MATCHES "Magic[ \t]+0([12])0b")
    message(FATAL_ERROR "${binary}: no PE optional header in the ${OBJDUMP} output")
  endif()
  set(pe32plus OFF)
  if(CMAKE_MATCH_1 STREQUAL "2")
    set(pe32plus ON)
  endif()

  if(NOT dump MATCHES "DllCharacteristics[ \t]+([0-9a-fA-F]+)")
    message(FATAL_ERROR "${binary}: no DllCharacteristics in the ${OBJDUMP} output")
  endif()
  math(EXPR characteristics "0x${CMAKE_MATCH_1}")
  set(wanted DYNAMIC_BASE NX_COMPAT)
  if(pe32plus)
    list(APPEND wanted HIGH_ENTROPY_VA)
  endif()
  foreach(flag IN LISTS wanted)
    math(EXPR set "${characteristics} & ${IMAGE_DLLCHARACTERISTICS_${flag}}")
    if(set EQUAL 0)
      fail("DllCharacteristics lacks ${flag}")
    endif()
  endforeach()

  # ASLR moves an image only by its base relocation table.
  if(dump MATCHES "relocations stripped")
    fail("its relocations are stripped")
  endif()
  if(NOT dump MATCHES "Entry 5 [0-9a-fA-F]+ ([0-9a-fA-F]+) Base Relocation Directory")
    message(FATAL_ERROR "${binary}: no base relocation entry in the ${OBJDUMP} output")
  endif()
  math(EXPR relocationBytes "0x${CMAKE_MATCH_1}")
  if(relocationBytes EQUAL 0)
    fail("has no base relocation table")
  endif()

  if(NOT dump MATCHES "SectionAlignment[ \t]+0*1000[\r\n]")
    fail("section alignment is not 4 KiB")
  endif()
  if(NOT dump MATCHES "FileAlignment[ \t]+0*200[\r\n]")
    fail("file alignment is not 512 bytes")
  endif()
  # objdump marks a section without write access READONLY, and an executable one CODE.
  string(REGEX MATCHALL "[^\r\n]*[\r\n]+[ \t]+CONTENTS[^\r\n]*" headers "${sections}")
  foreach(header IN LISTS headers)
    if(header MATCHES "CODE" AND NOT header MATCHES "READONLY")
      string(REGEX MATCH "^[ \t]*[0-9]+ ([^ \t]+)" name "${header}")
      fail("section ${CMAKE_MATCH_1} is both writable and executable")
    endif()
  endforeach()

  if(binary IN_LIST MANIFESTED)
    # The application manifest: resource type 24, identifier 1.
    if(NOT dump MATCHES "Entry: ID: 0x000018, Value: 0x[0-9a-f]+[\r\n]+[^\r\n]*Name Table:[^\r\n]*[\r\n]+[^\r\n]*Entry: ID: 0x000001,")
      fail("has no manifest resource (RT_MANIFEST 1)")
    endif()
    file(STRINGS ${binary} manifest REGEX "requestedExecutionLevel|supportedOS")
    if(NOT manifest MATCHES "requestedExecutionLevel level=\"requireAdministrator\"")
      fail("its manifest does not ask for administrator rights")
    endif()
    if(NOT manifest MATCHES "supportedOS Id=")
      fail("its manifest names no supported system")
    endif()
  endif()
endforeach()

foreach(map IN LISTS MAPS)
  file(READ ${map} text)
  string(REGEX MATCHALL "[\r\n] (\\.ctors|\\.dtors|\\.tls|\\.CRT)[^ \t\r\n]*[ \t\r\n]+0x[0-9a-f]+[ \t]+0x0*[1-9a-f][0-9a-f]*[ \t]+[^\r\n]+"
         startup "${text}")
  string(REGEX MATCHALL "[^\r\n]*__emutls_v\\.[^\r\n]*" emutls "${text}")
  foreach(entry IN LISTS startup emutls)
    string(STRIP "${entry}" entry)
    list(APPEND failures "${map}: needs C runtime start-up code, which the image does not run: ${entry}")
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "\n  ${text}")
endif()
