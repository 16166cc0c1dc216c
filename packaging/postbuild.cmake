# Run by cpack once it has made the .deb, before it copies it out: the ar
# header of each member gets mode 0644, which cpack took from the files it
# wrote under the builder's umask, so that every builder's package is the
# same bytes. A header is 60 bytes: the mode at 40 (8 bytes), the size at 48
# (10 bytes, decimal); a member's data is padded to an even length.
foreach(deb ${CPACK_PACKAGE_FILES})
  file(SIZE ${deb} total)
  set(offset 8)
  while(offset LESS total)
    math(EXPR size_at "${offset} + 48")
    file(READ ${deb} size OFFSET ${size_at} LIMIT 10)
    string(STRIP "${size}" size)
    if(NOT size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${deb}: no ar member header at ${offset}")
    endif()
    math(EXPR mode_at "${offset} + 40")
    execute_process(COMMAND sh -c "printf '100644  ' | dd of=\"$1\" bs=1 seek=$2 conv=notrunc status=none"
                            sh ${deb} ${mode_at} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${deb}: cannot set the mode of the member at ${offset}")
    endif()
    math(EXPR offset "${offset} + 60 + ${size} + ${size} % 2")
  endwhile()
endforeach()
