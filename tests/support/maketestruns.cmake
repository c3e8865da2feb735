# Makes every test's own folders afresh: cmake -DRUNS=<dir> -P maketestruns.cmake, with the
# test names listed in <dir>.txt.
file(READ ${RUNS}.txt tests)
file(REMOVE_RECURSE ${RUNS})
foreach(test IN LISTS tests)
    foreach(sub home config data cache runtime)
        file(MAKE_DIRECTORY ${RUNS}/${test}/${sub})
    endforeach()
    file(CHMOD ${RUNS}/${test}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endforeach()
