# The engine library itself: container parsing, volumes, processing and the exported functions.
# Included from engine/CMakeLists.txt after the pieces in src/crypto, src/decode and src/output.

# Everything but the exported layer, as a static library so that the engine's tests can reach the
# pieces without going through the C interface.
add_library(unrar_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/archive_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/checksum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/client_callbacks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decrypted_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dos_time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/encrypted_header_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/entry_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plain_archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rar4_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rar5_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_convert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/volume_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/volume_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/volume_walker.cpp)
target_include_directories(unrar_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(unrar_core PUBLIC unrar_interface PRIVATE unrar_common)
set_target_properties(unrar_core PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# The pieces with folders of their own.
foreach(piece decode output crypto)
  if(TARGET unrar_${piece})
    target_link_libraries(unrar_core PUBLIC unrar_${piece})
  endif()
endforeach()

add_library(unrar SHARED ${CMAKE_CURRENT_LIST_DIR}/unrar_exports.cpp)
target_link_libraries(unrar PRIVATE unrar_core)
set_target_properties(unrar PROPERTIES
  OUTPUT_NAME unrar
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_compile_options(unrar PRIVATE -fvisibility=hidden)
# BLAKE2sp runs on the calling thread (crypto/hashes.cpp), so no worker thread outlives a call and a
# client may unload the library whenever it has closed its archives.
target_link_options(unrar PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)

if(ORVELLE_FUZZ AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/../fuzz/CMakeLists.txt)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../fuzz ${CMAKE_CURRENT_BINARY_DIR}/fuzz)
endif()
