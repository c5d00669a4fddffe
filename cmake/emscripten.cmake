# The browser build with Debian's emscripten: WebAssembly, the portable Float4
# (WebAssembly has no flush-to-zero mode, so results are flushed in software)
# and the AVX kernel's code on two of its vectors at a time (bus/CMakeLists.txt),
# and OpenGL from the fixed-function layer over WebGL in platform/web/.
#   cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake
execute_process(COMMAND em-config EMSCRIPTEN_ROOT OUTPUT_VARIABLE qvx_emscripten_root
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE qvx_emscripten_found)
if(NOT qvx_emscripten_found EQUAL 0 OR NOT EXISTS "${qvx_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")
    message(FATAL_ERROR "emscripten is not installed (em-config not found); run scripts/install-deps.sh")
endif()
include("${qvx_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")

set(QVX_SCALAR ON CACHE BOOL "The browser build always uses the portable Float4" FORCE)
# WebAssembly SIMD: the portable Float4 runs its arithmetic four lanes at a time
# (voices/Float4.h), each lane's IEEE result and so the bytes unchanged.
set(CMAKE_C_FLAGS_INIT "-msimd128")
set(CMAKE_CXX_FLAGS_INIT "-msimd128")

# emscripten's link step runs JavaScript tools that need Debian's node modules
# (acorn), which a Node.js from elsewhere does not look for.
if(EXISTS /usr/share/nodejs/acorn)
    set(CMAKE_C_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
    set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
endif()
