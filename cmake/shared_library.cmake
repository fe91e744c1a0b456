# SPDX-License-Identifier: MIT
# A shared library of the project as hosts load it: a soname of its own ABI
# number (which changes only when programs built before would break, not with
# the release), only the symbols its version script lists (ELF platforms), its
# public header, and a place in the package's export set.
function(zeb_shared_library target header map windows_name abi)
  set_target_properties(${target} PROPERTIES
    VERSION ${abi}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}
    SOVERSION ${abi}
    PUBLIC_HEADER ${header}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    # NAME.dll, with the import library libNAME.dll.a that MinGW links by -lNAME.
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${windows_name} PREFIX "" IMPORT_PREFIX lib)
  elseif(NOT APPLE)
    target_link_options(${target} PRIVATE "-Wl,--version-script=${map}" -Wl,--no-undefined)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  endif()
  install(TARGETS ${target} EXPORT zeb_mp3_targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zeb_mp3)
endfunction()
