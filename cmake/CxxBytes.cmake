# A file's bytes as a C++ brace initialiser ({0x7f,0x21,...}) in `result`; the directory is configured again
# when the file changes.
function(cxx_bytes_of path result)
    file(READ ${path} hex HEX)
    string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
    set(${result} "{${bytes}}" PARENT_SCOPE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
endfunction()
