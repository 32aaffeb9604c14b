# How the shipped files (Setup.exe, VerBridge.dll) are built with MinGW-w64. They are
# downloaded with every update, so each carries only the code it runs; what they do does
# not change. A Visual Studio build keeps its compiler's defaults and its C runtime's entry.

# lean_code(<target>): how shipped code is compiled. SetupCore gets it too, so the in-process
# tests run the very objects that ship; none of it reaches the tests' own code. That code
# throws nothing and passes no exception through, so it links into GoogleTest programs.
function(lean_code target)
  if(NOT MINGW)
    return()
  endif()
  target_compile_options(${target} PRIVATE
    # Small code over fast code; a Debug build keeps its own level.
    "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<CONFIG:Debug>>>:-Os>"
    # Nothing is thrown and no type is asked at run time: no unwinder, no type tables.
    "$<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions;-fno-rtti>"
    # One section per function and object, so that the linker drops what nothing uses.
    "$<$<COMPILE_LANGUAGE:CXX>:-ffunction-sections;-fdata-sections>"
    # No compiler version text in every object.
    "$<$<COMPILE_LANGUAGE:CXX>:-fno-ident>")
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # 32-bit Windows never reads DWARF unwind tables (.eh_frame); only a C++ unwinder would.
    # 64-bit Windows unwinds through .pdata/.xdata to dispatch its own exceptions: they stay.
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:-fno-asynchronous-unwind-tables>")
  endif()
endfunction()

# lean_binary(<target> <entry symbol on x86> <entry symbol on x64>): a shipped image that
# starts at its own entry point instead of the C runtime's start-up code (which brings
# argv parsing, constructor and atexit lists, TLS callbacks, pseudo-relocations and their
# error reporting: 40 KiB that these programs never need).
function(lean_binary target entry32 entry64)
  lean_code(${target})
  if(NOT MINGW)
    return()
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(entry ${entry32})
  else()
    set(entry ${entry64})
  endif()
  target_link_options(${target} PRIVATE
    -nostartfiles "LINKER:-e,${entry}"
    # Sections that nothing reaches from the entry point or the exports are left out.
    "LINKER:--gc-sections"
    # A data import from a DLL would need the start-up code's pseudo-relocation pass, which
    # does not run here: such a reference fails the link instead of the program.
    "LINKER:--disable-auto-import"
    # The security features are asked for by name, whatever the linker's defaults: base
    # relocations and ASLR, DEP, and on x64 high-entropy ASLR. The imports test checks them.
    "LINKER:--dynamicbase,--nxcompat"
    "$<$<EQUAL:${CMAKE_SIZEOF_VOID_P},8>:LINKER:--high-entropy-va>"
    # Where every byte comes from: <target>.map in the target's build folder.
    "LINKER:-Map=${CMAKE_CURRENT_BINARY_DIR}/${target}.map")
  # The imports test reads the map: nothing in it may need the start-up code left out.
  set_property(TARGET ${target} PROPERTY LINK_MAP ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
endfunction()
