# Runs the crash program in every way it can crash; a stub libdw stands for a system without it.
add_dependencies(${TEST_TARGET} crash-report-program crash-report-stub-libdw)
target_compile_definitions(${TEST_TARGET} PRIVATE
	CRASH_REPORT_PROGRAM="$<TARGET_FILE:crash-report-program>"
	CRASH_REPORT_STUB_LIBDW_DIR="$<TARGET_FILE_DIR:crash-report-stub-libdw>")
