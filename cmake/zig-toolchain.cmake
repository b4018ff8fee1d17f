# Cross toolchain for the prebuilt binaries: zig's clang, its libc++ linked
# statically, and the glibc symbol versions of an older glibc, so that one
# binary loads on every distribution from that glibc on. Set on the command
# toolchain file that includes this one (CMake's trial projects see no -D
# values, only the toolchain files):
#   NC_ZIG         the zig executable
#   NC_ZIG_TARGET  a zig target with its glibc, e.g. x86_64-linux-gnu.2.28
#   NC_ZIG_BIN     a folder for the compiler wrappers
# scripts/build.js --prebuild writes that file. The ordinary build keeps the
# system's compiler; this file is for the prebuilt binaries only.
if(NOT NC_ZIG OR NOT NC_ZIG_TARGET OR NOT NC_ZIG_BIN)
  message(FATAL_ERROR "zig-toolchain.cmake needs NC_ZIG, NC_ZIG_TARGET and NC_ZIG_BIN")
endif()

string(REGEX MATCH "^[^-]+" nc_zig_arch "${NC_ZIG_TARGET}")
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${nc_zig_arch})

# CMake takes a compiler as one executable, zig as `zig c++ -target ...`:
# small wrappers make one of it.
# zig's caches (its libc++ and glibc stubs, built once per target) stay in
# the checkout's .cache/ rather than the user's home.
get_filename_component(nc_zig_cache "${CMAKE_CURRENT_LIST_DIR}/../.cache/zig-cache" ABSOLUTE)
foreach(tool c++ cc ar ranlib)
  if(tool STREQUAL "c++" OR tool STREQUAL "cc")
    set(nc_zig_args "${tool} -target ${NC_ZIG_TARGET}")
  else()
    set(nc_zig_args "${tool}")
  endif()
  set(nc_wrapper "#!/bin/sh\nZIG_GLOBAL_CACHE_DIR='${nc_zig_cache}' ZIG_LOCAL_CACHE_DIR='${nc_zig_cache}' exec '${NC_ZIG}' ${nc_zig_args} \"$@\"\n")
  if(EXISTS ${NC_ZIG_BIN}/${tool})
    file(READ ${NC_ZIG_BIN}/${tool} nc_old)
  else()
    set(nc_old "")
  endif()
  if(NOT nc_old STREQUAL nc_wrapper)
    file(WRITE ${NC_ZIG_BIN}/${tool}.tmp "${nc_wrapper}")
    file(CHMOD ${NC_ZIG_BIN}/${tool}.tmp PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    file(RENAME ${NC_ZIG_BIN}/${tool}.tmp ${NC_ZIG_BIN}/${tool})
  endif()
endforeach()
set(CMAKE_CXX_COMPILER ${NC_ZIG_BIN}/c++)
set(CMAKE_C_COMPILER ${NC_ZIG_BIN}/cc)
# LLVM bitcode objects (link-time optimization) need LLVM's archiver.
set(CMAKE_AR ${NC_ZIG_BIN}/ar CACHE FILEPATH "" FORCE)
set(CMAKE_RANLIB ${NC_ZIG_BIN}/ranlib CACHE FILEPATH "" FORCE)
set(CMAKE_CXX_COMPILER_AR ${NC_ZIG_BIN}/ar CACHE FILEPATH "" FORCE)
set(CMAKE_CXX_COMPILER_RANLIB ${NC_ZIG_BIN}/ranlib CACHE FILEPATH "" FORCE)
set(NC_ZIG_TOOLCHAIN ON)

# __builtin_cpu_supports reads the x86 CPU model (__cpu_model, set by
# __cpu_indicator_init) from the compiler's runtime, which zig 0.11's lacks.
# GCC's runtime has it in one object that needs nothing else (no libc
# symbol), so that object alone is linked in.
if(nc_zig_arch STREQUAL "x86_64")
  set(nc_cpu_model ${NC_ZIG_BIN}/cpuinfo.o)
  if(NOT EXISTS ${nc_cpu_model})
    execute_process(COMMAND gcc -print-libgcc-file-name OUTPUT_VARIABLE nc_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE nc_rc)
    if(NOT nc_rc EQUAL 0 OR NOT EXISTS "${nc_libgcc}")
      message(FATAL_ERROR "the x86-64 prebuilt takes the CPU model object of GCC's libgcc.a, and gcc was not found on PATH")
    endif()
    execute_process(COMMAND ${NC_ZIG_BIN}/ar x ${nc_libgcc} cpuinfo.o WORKING_DIRECTORY ${NC_ZIG_BIN} RESULT_VARIABLE nc_rc)
    if(NOT nc_rc EQUAL 0 OR NOT EXISTS ${nc_cpu_model})
      message(FATAL_ERROR "${nc_libgcc} holds no cpuinfo.o")
    endif()
  endif()
  set(CMAKE_MODULE_LINKER_FLAGS_INIT ${nc_cpu_model})
  set(CMAKE_SHARED_LINKER_FLAGS_INIT ${nc_cpu_model})
  set(CMAKE_EXE_LINKER_FLAGS_INIT ${nc_cpu_model})
endif()
