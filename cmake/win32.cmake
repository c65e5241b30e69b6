# The 32-bit Windows build (cmake/toolchain-i686-mingw32.cmake): ZAVRAN.gau as the
# DLL users install, and gaugepanel.exe. Included from the top CMakeLists.txt.
enable_language(RC)

# ZAVRAN.gau: a DLL that needs no run-time library of any kind. It links no
# start-up code (so nothing could run static constructors: the records are all
# constant-initialised), its entry point is DllMain itself, and it exports its two
# records by their plain names and nothing else (module/zavran.def). Its pictures
# and version record come from res/zavran.rc, whose bitmap files windres finds
# beside the script.
add_library(zavran_module MODULE
  module/dll_main.cpp
  module/zavran.def
  res/zavran.rc
  $<TARGET_OBJECTS:zavran_module_objects>)
target_include_directories(zavran_module PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/res)
# The script names its bitmap files; a redrawn picture rebuilds the resources.
file(GLOB zavran_pictures CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/res/*.bmp)
set_source_files_properties(res/zavran.rc PROPERTIES OBJECT_DEPENDS "${zavran_pictures}")
target_compile_options(zavran_module PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
set_target_properties(zavran_module PROPERTIES
  OUTPUT_NAME ZAVRAN PREFIX "" SUFFIX ".gau"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# DllMain is stdcall with 12 bytes of arguments: its object-file name is _DllMain@12.
# The file keeps its symbol table (the tests read it) but no debugging sections.
target_link_options(zavran_module PRIVATE
  -nostdlib -Wl,--entry,_DllMain@12 -Wl,--subsystem,windows -Wl,--strip-debug)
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
