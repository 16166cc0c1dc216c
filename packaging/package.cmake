# The release, its documents and the Debian package (cpack -G DEB).

# The date of this version is that of its entry at the top of the changelog,
# which must name the version set in project(); the manual page carries it.
set(NLK_CHANGELOG ${CMAKE_CURRENT_LIST_DIR}/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${NLK_CHANGELOG})
file(STRINGS ${NLK_CHANGELOG} NLK_CHANGELOG_HEAD LIMIT_COUNT 1)
if(NOT NLK_CHANGELOG_HEAD MATCHES "^nlkapp \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: its latest entry is not version ${PROJECT_VERSION}")
endif()
file(STRINGS ${NLK_CHANGELOG} NLK_CHANGELOG_SIGNOFF REGEX "^ -- " LIMIT_COUNT 1)
set(NLK_MONTHS Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
if(NOT NLK_CHANGELOG_SIGNOFF MATCHES "  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog: no date in the latest entry's sign-off line")
endif()
set(NLK_DAY ${CMAKE_MATCH_1})
set(NLK_YEAR ${CMAKE_MATCH_3})
list(FIND NLK_MONTHS ${CMAKE_MATCH_2} NLK_MONTH)
math(EXPR NLK_MONTH "${NLK_MONTH} + 1")
string(REGEX REPLACE "^([0-9])$" "0\\1" NLK_MONTH ${NLK_MONTH})
string(REGEX REPLACE "^([0-9])$" "0\\1" NLK_DAY ${NLK_DAY})
set(NLK_RELEASE_DATE ${NLK_YEAR}-${NLK_MONTH}-${NLK_DAY})
# The same moment as seconds since 1970, the package's time stamps when the
# builder does not set SOURCE_DATE_EPOCH: two builds of one version are the
# same bytes.
string(REGEX REPLACE "^ -- .*>  " "" NLK_CHANGELOG_TIME "${NLK_CHANGELOG_SIGNOFF}")
execute_process(COMMAND date -u -d "${NLK_CHANGELOG_TIME}" +%s OUTPUT_VARIABLE NLK_SOURCE_DATE_EPOCH
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE NLK_DATE_STATUS)
if(NOT NLK_DATE_STATUS EQUAL 0 OR NOT NLK_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "packaging/changelog: cannot read the time of \"${NLK_CHANGELOG_TIME}\"")
endif()

# Documents as Debian keeps them: the changelog gzipped without a time stamp.
set(NLK_CHANGELOG_GZ ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packaging)
add_custom_command(OUTPUT ${NLK_CHANGELOG_GZ}
                   COMMAND gzip -9 -n -c ${NLK_CHANGELOG} > ${NLK_CHANGELOG_GZ}
                   DEPENDS ${NLK_CHANGELOG})
add_custom_target(changelog ALL DEPENDS ${NLK_CHANGELOG_GZ})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${NLK_CHANGELOG_GZ}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# lintian (tests/install/package.sh) reports no error and no warning. One tag
# of the info level stays: binary-has-unneeded-section .comment, the
# compilers' version notes, which cpack's strip keeps (Debian's dh_strip
# removes them).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nlkapp)
set(CPACK_PACKAGE_VENDOR Northlink)
set(CPACK_PACKAGE_CONTACT "nlkapp developers <nlkapp@northlink.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "application form of the Northlink BBS network")
set(CPACK_PACKAGE_DESCRIPTION
    "The Northlink Application Generator asks the operator of a bulletin-board\n"
    "system the questions of an application to join the Northlink network, or\n"
    "to upgrade a membership, on a colour text screen of 80 x 25 in a terminal,\n"
    "and writes the answers to the file NLK.APP in the current directory.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# cpack makes the staging tree's directories and the .deb's members under
# the builder's umask (its default directory permissions pass through mkdir,
# which the umask cuts): a script between the staging and the packing sets
# the directories' modes and the time stamps, one after the packing the
# members' modes.
set(CPACK_NLK_SOURCE_DATE_EPOCH ${NLK_SOURCE_DATE_EPOCH})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/prebuild.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/postbuild.cmake)
include(CPack)
