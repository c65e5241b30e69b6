# The 32-bit Windows build (cmake/toolchain-i686-mingw32.cmake): ZAVRAN.gau as the
# DLL users install, and gaugepanel.exe. Included from the top CMakeLists.txt.
enable_language(RC)

# ZAVRAN.gau: a DLL that needs no run-time library of any kind. It links no
# start-up code (so nothing could run static constructors: the records are all
# constant-initialised), its entry point is DllMain itself, and it exports its two
# records by their plain names and nothing else (module/zavran.def). Its pictures
# and version record come from res/zavran.rc as the build fills in its version
# (ZAVRAN_RESOURCE_SCRIPT); windres finds the bitmap files it names in res/.
add_library(zavran_module MODULE
  module/dll_main.cpp
  module/zavran.def
  ${ZAVRAN_RESOURCE_SCRIPT}
  $<TARGET_OBJECTS:zavran_module_objects>)
target_include_directories(zavran_module PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/res)
# The script names its bitmap files; a redrawn picture rebuilds the resources.
file(GLOB zavran_pictures CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/res/*.bmp)
set_source_files_properties(${ZAVRAN_RESOURCE_SCRIPT} PROPERTIES OBJECT_DEPENDS "${zavran_pictures}")
target_compile_options(zavran_module PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
set_target_properties(zavran_module PROPERTIES
  OUTPUT_NAME ZAVRAN PREFIX "" SUFFIX ".gau"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# DllMain is stdcall with 12 bytes of arguments: its object-file name is _DllMain@12.
# The file carries no symbol table: the link map beside it, ZAVRAN.map, says where
# each symbol went. Its preferred base is one scanners count as ordinary; its
# relocations let Windows load it at any other.
target_link_options(zavran_module PRIVATE
  -nostdlib -Wl,--entry,_DllMain@12 -Wl,--subsystem,windows -Wl,--image-base,0x1000000
  -Wl,-Map,${CMAKE_BINARY_DIR}/ZAVRAN.map)
# Nothing unwinds through the module: no unwind tables that nothing would register.
target_compile_options(zavran_module_objects PRIVATE -fno-asynchronous-unwind-tables)
target_compile_options(zavran_module PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-asynchronous-unwind-tables>)
# When the compiler turns a record copy or a clearing loop into memcpy or memset,
# the module's own are linked in; otherwise this library adds nothing.
add_library(zavran_module_memory STATIC module/memory_win32.cpp)
target_compile_options(zavran_module_memory PRIVATE -ffreestanding -fno-tree-loop-distribute-patterns)
target_link_libraries(zavran_module PRIVATE zavran_module_memory)

# Every program of this tree is one file that needs no MinGW DLL beside it.
string(APPEND CMAKE_EXE_LINKER_FLAGS " -static")

# The files as they ship, program and module alike: no symbol table or debugging
# sections (-s), no exception handler and saying so (NO_SEH: the module has no
# code that could raise one, the program's exceptions unwind by tables), and the
# header's link time fixed, so that two builds of one source are the same file.
# pe_finish, built here for the build machine, writes that time and takes the
# write permission off the module's resources and its empty import table, which
# the linker marks writable whatever its inputs say.
string(APPEND CMAKE_EXE_LINKER_FLAGS " -s -Wl,--no-seh -Wl,--no-insert-timestamp")
target_link_options(zavran_module PRIVATE -s -Wl,--no-seh -Wl,--no-insert-timestamp)
# The fixed time: 1 June 2024; SOURCE_DATE_EPOCH, when set as the tree is first
# configured, takes its place as reproducible builds expect.
set(zavran_link_time 1717200000)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(zavran_link_time $ENV{SOURCE_DATE_EPOCH})
endif()
set(ZAVRAN_PE_TIMESTAMP ${zavran_link_time} CACHE STRING "The link time in the shipped files' headers (seconds since 1970)")
find_program(ZAVRAN_BUILD_CXX NAMES c++ g++ REQUIRED DOC "The build machine's C++ compiler, for pe_finish")
set(pe_finish ${CMAKE_BINARY_DIR}/build-machine/pe_finish)
# It computes the checksum and reads the finished file with the panel's own
# reader of a module's headers.
set(pe_finish_sources
  ${PROJECT_SOURCE_DIR}/tools/pe_finish/pe_finish.cpp
  ${PROJECT_SOURCE_DIR}/panel/core/load/file_headers.cpp
  ${PROJECT_SOURCE_DIR}/panel/core/load/pe_headers.cpp
  ${PROJECT_SOURCE_DIR}/panel/core/load/elf_headers.cpp
  ${PROJECT_SOURCE_DIR}/panel/core/load/image.cpp
  ${PROJECT_SOURCE_DIR}/panel/core/formats/text.cpp)
file(GLOB pe_finish_headers ${PROJECT_SOURCE_DIR}/panel/core/load/*.h ${PROJECT_SOURCE_DIR}/panel/core/formats/*.h)
add_custom_command(OUTPUT ${pe_finish}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/build-machine
  COMMAND ${ZAVRAN_BUILD_CXX} -std=c++20 -O2 -Wall -Wextra -Wno-missing-field-initializers
    -I${PROJECT_SOURCE_DIR} ${pe_finish_sources} -o ${pe_finish}
  DEPENDS ${pe_finish_sources} ${pe_finish_headers}
  COMMENT "Building pe_finish for the build machine")
add_custom_target(pe_finish DEPENDS ${pe_finish})
# Finishes a target's file after each link; SECTIONS (optional) lose their write
# permission. Called where the target is made.
function(zavran_finish_pe target)
  add_dependencies(${target} pe_finish)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${pe_finish} $<TARGET_FILE:${target}> ${ZAVRAN_PE_TIMESTAMP} ${ARGN})
endfunction()
zavran_finish_pe(zavran_module .rsrc .idata)
