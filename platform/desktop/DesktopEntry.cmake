# vindrel_write_desktop_entry(TEMPLATE OUTPUT LAUNCHER)
# Writes the desktop entry from TEMPLATE to OUTPUT with Exec naming LAUNCHER, an absolute path
# quoted as desktop entries require (any folder name works, blanks and all).
function(vindrel_write_desktop_entry template output launcher)
    if(launcher MATCHES "[\n\r]")
        message(FATAL_ERROR "A desktop entry cannot name a launcher path with a line break: ${launcher}")
    endif()
    # Inside the quotes ", `, $ and \ take a backslash; the entry's string escaping then
    # doubles every backslash; a literal % is written %%.
    set(q "${launcher}")
    string(REPLACE "\\" "\\\\\\\\" q "${q}")
    string(REPLACE "\"" "\\\\\"" q "${q}")
    string(REPLACE "`" "\\\\`" q "${q}")
    string(REPLACE "$" "\\\\$" q "${q}")
    string(REPLACE "%" "%%" q "${q}")
    set(VINDREL_DESKTOP_EXEC "\"${q}\"")
    configure_file("${template}" "${output}" @ONLY)
endfunction()
