# The browser build's OpenGL 1.1 and GLU: the fixed-function layer over WebGL
# in platform/web/ (target qvx_webgl), under the names the native builds use.
if(NOT TARGET OpenGL::GL)
    add_library(OpenGL::GL INTERFACE IMPORTED GLOBAL)
    set_target_properties(OpenGL::GL PROPERTIES INTERFACE_LINK_LIBRARIES qvx_webgl)
    add_library(OpenGL::GLU INTERFACE IMPORTED GLOBAL)
    set_target_properties(OpenGL::GLU PROPERTIES INTERFACE_LINK_LIBRARIES qvx_webgl)
endif()
set(OpenGL_FOUND TRUE)
set(OPENGL_FOUND TRUE)
set(OpenGL_OpenGL_FOUND TRUE)
