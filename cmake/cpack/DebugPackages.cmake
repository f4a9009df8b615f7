# Run by cpack after it has made the packages (CPACK_POST_BUILD_SCRIPTS): each debug-symbol
# package (.ddeb) is made again with what CPack 3.25 leaves out or gets wrong there: md5sums
# naming the files by their paths in the package (CPack writes its own staging paths), and the
# documentation folder, a link to that of the package whose symbols it holds (which it depends
# on at the same version), as Debian's debug-symbol packages have it. The symbol files are data,
# not programs (mode 644).
foreach(ddeb ${CPACK_PACKAGE_FILES})
    if(NOT ddeb MATCHES "\\.ddeb$")
        continue()
    endif()
    set(dir ${ddeb}.d)
    file(REMOVE_RECURSE ${dir})
    execute_process(COMMAND dpkg-deb -R ${ddeb} ${dir} COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND dpkg-deb -f ${ddeb} Package OUTPUT_VARIABLE package
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX REPLACE "-dbgsym$" "" of ${package})
    file(MAKE_DIRECTORY ${dir}/usr/share/doc)
    file(CREATE_LINK ${of} ${dir}/usr/share/doc/${package} SYMBOLIC)
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${dir} ${dir}/usr/*)
    list(SORT files)
    set(sums "")
    foreach(f ${files})
        if(NOT IS_SYMLINK ${dir}/${f})
            file(CHMOD ${dir}/${f} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
            file(MD5 ${dir}/${f} sum)
            string(APPEND sums "${sum}  ${f}\n")
        endif()
    endforeach()
    file(WRITE ${dir}/DEBIAN/md5sums "${sums}")
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build ${dir} ${ddeb}
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${dir})
endforeach()
