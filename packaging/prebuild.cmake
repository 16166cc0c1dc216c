# Run by cpack once the package's files are staged, before it packs them:
# every directory 0755 whatever the builder's umask, and the changelog's time
# for the package's time stamps unless SOURCE_DATE_EPOCH is set.
file(GLOB_RECURSE NLK_STAGED_DIRS LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
list(FILTER NLK_STAGED_DIRS EXCLUDE REGEX "/DEBIAN(/|$)")
foreach(dir ${CPACK_TEMPORARY_DIRECTORY} ${NLK_STAGED_DIRS})
  if(IS_DIRECTORY ${dir})
    file(CHMOD ${dir} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_NLK_SOURCE_DATE_EPOCH})
endif()
