# The modules and the arrows between them. Each row names a module and what it
# may link; through those it may also use what their rows allow. The arrows
# point one way only: down the table, from the program to the platform.
# tarnwell_check_layering(), called once every folder is added, stops the
# configure at the first arrow that the table does not allow, and when a
# module has no row.
#
# Lowest first:
#   support < codec < archive        the CRC and error reporter, the -lh5-
#                                    decoder, the archive
#   support < fluxcodec              a floppy track as flux and back
#   fluxcodec < platform/fluxadapter < platform/linux
#                                    a flux adapter's protocol and the disk in
#                                    its drive, over any byte channel
#   support < platform/catalogue < platform/linux < platform/win32 < floppy
#                                    the drive catalogue's interface, the Linux
#                                    drive layer (which defines it) beneath the
#                                    kernel stand-in (Windows: the system's own)
#   support < platform/udisks                the udisks2 client, which the
#                                            program hooks lend the drive layer
#   platform/win32 < platform/vcl < its renderers and chooser
#   all of them < program_hooks < wizard < cli < setup.exe
#   the maintainer tools beside the program, never linked into it
function(tarnwell_layer module)
  set_property(GLOBAL APPEND PROPERTY TARNWELL_LAYERS ${module})
  set_property(GLOBAL PROPERTY TARNWELL_LAYER_${module} ${ARGN})
endfunction()

tarnwell_layer(support)
tarnwell_layer(codec support)
tarnwell_layer(fluxcodec support)
tarnwell_layer(flux_adapter fluxcodec support)
tarnwell_layer(catalogue support)
tarnwell_layer(linux_drive catalogue flux_adapter support)
tarnwell_layer(win32 linux_drive catalogue flux_adapter support)
tarnwell_layer(archive codec win32 support)
tarnwell_layer(floppy win32 support)
tarnwell_layer(udisks support)
tarnwell_layer(diskstream support)
tarnwell_layer(imagesource diskstream archive codec support)
tarnwell_layer(diskjob imagesource floppy win32 support)
tarnwell_layer(vcl win32)
tarnwell_layer(vcl_term vcl win32)
tarnwell_layer(vcl_fltk older_glibc)  # the framework comes from the program that loads it
tarnwell_layer(vcl_choose vcl_term vcl win32)
tarnwell_layer(vcl_win32 vcl win32)
tarnwell_layer(older_glibc)
tarnwell_layer(program_hooks support linux_drive win32 vcl udisks)
tarnwell_layer(wizard diskjob imagesource program_hooks diskstream floppy archive codec support win32 vcl)
tarnwell_layer(cli wizard)
tarnwell_layer(lh5enc support)
tarnwell_layer(packer lh5enc diskstream archive codec support)

# Programs that must work without any window: they reach no module of the
# window framework and no toolkit.
set(TARNWELL_WINDOWLESS fuzz_codec fuzz_archive fuzz_flux setuptool mkfloppy)

# The framework's modules, and libraries that only they may link.
set(TARNWELL_WINDOW_MODULES vcl vcl_term vcl_fltk vcl_choose vcl_win32)
set(TARNWELL_WINDOW_LIBRARIES "fltk|X11|Xft|Xrender|Xcursor|Xfixes|Xext|Xinerama|fontconfig|curses|tinfo|comctl32|comdlg32|gdi32|user32")

# What a target links directly: its own link items and those it passes on,
# targets by name and other libraries as given; generator expressions other
# than $<LINK_ONLY:...> are left out.
function(tarnwell_direct_links target out)
  get_target_property(type ${target} TYPE)
  set(items)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(own ${target} LINK_LIBRARIES)
    if(own)
      list(APPEND items ${own})
    endif()
  endif()
  get_target_property(passed ${target} INTERFACE_LINK_LIBRARIES)
  if(passed)
    list(APPEND items ${passed})
  endif()
  set(result)
  foreach(item ${items})
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    string(REGEX REPLACE "^::@\\(.*\\)$" "" item "${item}")
    string(REGEX REPLACE "::@\\(.*\\)$" "" item "${item}")
    if(item STREQUAL "" OR item MATCHES "\\$<")
      continue()
    endif()
    list(APPEND result ${item})
  endforeach()
  list(REMOVE_DUPLICATES result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Every module that a module may reach: its row, and their rows in turn.
function(tarnwell_allowed module out)
  set(allowed)
  get_property(pending GLOBAL PROPERTY TARNWELL_LAYER_${module})
  while(pending)
    list(POP_FRONT pending next)
    if(NOT next IN_LIST allowed)
      list(APPEND allowed ${next})
      get_property(more GLOBAL PROPERTY TARNWELL_LAYER_${next})
      list(APPEND pending ${more})
    endif()
  endwhile()
  set(${out} ${allowed} PARENT_SCOPE)
endfunction()

# The first chain of links from target that ends in a window module or
# library, as "a -> b -> c"; empty when there is none.
function(tarnwell_window_chain target out)
  set(chain "")
  set(seen ${target})
  set(queue ${target})
  set(parent_of_${target} "")
  while(queue AND chain STREQUAL "")
    list(POP_FRONT queue current)
    tarnwell_direct_links(${current} links)
    foreach(link ${links})
      if(link IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${link})
      set(parent_of_${link} ${current})
      get_filename_component(name "${link}" NAME)
      if(link IN_LIST TARNWELL_WINDOW_MODULES OR (NOT TARGET ${link} AND name MATCHES "${TARNWELL_WINDOW_LIBRARIES}"))
        set(chain "${link}")
        set(step ${current})
        while(NOT step STREQUAL "")
          set(chain "${step} -> ${chain}")
          set(step "${parent_of_${step}}")
        endwhile()
        break()
      endif()
      if(TARGET ${link})
        list(APPEND queue ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} "${chain}" PARENT_SCOPE)
endfunction()

function(tarnwell_check_layering)
  get_property(layers GLOBAL PROPERTY TARNWELL_LAYERS)
  get_property(modules GLOBAL PROPERTY TARNWELL_MODULES)
  foreach(module ${modules})
    if(NOT module IN_LIST layers)
      message(FATAL_ERROR "Layering: the module ${module} has no row in cmake/Layering.cmake; "
                          "add one that names what it may link.")
    endif()
  endforeach()

  set(problems)
  foreach(module ${layers})
    if(NOT TARGET ${module})
      continue()
    endif()
    tarnwell_allowed(${module} allowed)
    tarnwell_direct_links(${module} links)
    list(JOIN allowed ", " allowed_text)
    if(allowed_text STREQUAL "")
      set(allowed_text "nothing of ours")
    endif()
    foreach(link ${links})
      if(link IN_LIST layers AND NOT link IN_LIST allowed)
        list(APPEND problems "${module} -> ${link}: ${module} may link ${allowed_text}")
      endif()
      get_filename_component(name "${link}" NAME)
      if(NOT TARGET ${link} AND name MATCHES "${TARNWELL_WINDOW_LIBRARIES}"
         AND NOT module IN_LIST TARNWELL_WINDOW_MODULES)
        list(APPEND problems "${module} -> ${link}: only the window framework's modules link a window toolkit")
      endif()
    endforeach()
  endforeach()

  foreach(program ${TARNWELL_WINDOWLESS})
    if(TARGET ${program})
      tarnwell_window_chain(${program} chain)
      if(NOT chain STREQUAL "")
        list(APPEND problems "${chain}: ${program} must work without a window")
      endif()
    endif()
  endforeach()

  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "Layering: arrows that point the wrong way (cmake/Layering.cmake):\n  ${text}")
  endif()
endfunction()
