// without_tmpfile PROGRAM ARG...: runs PROGRAM with every open of a file
// without a name (openat with O_TMPFILE) refused with EOPNOTSUPP, as a file
// system without such files refuses it, so that the tests can try the
// named temporary file wherever they run, with strace failing any other
// call. Linux, x86-64 and the other architectures whose openat takes its
// flags third.

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fcntl.h>
#include <cerrno>
#include <cstddef>
#include <cstdio>

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: without_tmpfile PROGRAM ARG...\n");
    return 2;
  }
  // __O_TMPFILE is the flag's own bit; O_TMPFILE adds O_DIRECTORY to it.
  constexpr unsigned kTmpfileBit = O_TMPFILE & ~O_DIRECTORY;
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<unsigned>(offsetof(seccomp_data, nr))),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<unsigned>(offsetof(seccomp_data, args[2]))),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kTmpfileBit, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::perror("without_tmpfile: seccomp");
    return 2;
  }
  execv(argv[1], argv + 1);
  std::perror("without_tmpfile: exec");
  return 127;
}
