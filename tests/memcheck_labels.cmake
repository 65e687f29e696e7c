# The end-to-end tests that the memcheck run leaves out, labelled
# no_memcheck, with the reason for each. CTest reads this after the tests
# are listed; `cmake -P` on it prints the names, one a line, which the
# valgrind step of .ci/run compares with the labelled tests, so that a name
# no test has any more fails there.
#
# valgrind passes the program's path as its zeroth argument, not the name
# the usage test gives it:
set(d88_no_memcheck ProgcutTest.UsageNamesTheProgramAsInvoked)
# It needs more address space than the memory tests allow, among them the
# three that pipe a stream into a limit of address space:
list(APPEND d88_no_memcheck
  D88infoTest.MemoryDoesNotGrowWithTheImage
  D88infoTest.JsonMemoryDoesNotGrowWithTheImage
  D88infoTest.OutOfMemoryIsSaidNeverASignal
  ProgcutTest.AStreamPastTheBoundIsRefusedInBoundedMemory
  ProgcutTest.AStreamIsKeptNoLongerThanTheDiskItCuts
  D88infoTest.AStreamPastTheBoundCannotBeRead)
# and more file descriptors than the descriptor-limit test leaves:
list(APPEND d88_no_memcheck ProgcutTest.FewFileDescriptorsFailBeforeAnythingChanges)
# These for their cost: they list every damaged image again through a pipe,
# run each cut-with line through two shells, list every byte and pair of
# bytes as thousands of disk and file names in three locales, and cut every
# damaged image to compare its digests with sha256sum's. Their programs'
# paths are the other tests', and the sanitizers run them all.
list(APPEND d88_no_memcheck
  D88infoTest.StandardInputListsAsItsFile
  D88infoTest.CutLineCutsThatDiskThroughAShell
  D88infoTest.EveryByteAndPairReadsBackUnderEachLocale
  D88infoTest.DigestsAreThoseOfTheProgProgcutWrites)

foreach(test IN LISTS d88_no_memcheck)
  if(CMAKE_SCRIPT_MODE_FILE)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${test})
  else()
    set_tests_properties(${test} PROPERTIES LABELS "end_to_end;no_memcheck")
  endif()
endforeach()
